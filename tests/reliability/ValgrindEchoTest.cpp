// The example programs under valgrind's memcheck for a short echo session: pondmark-echo
// serving, pondmark-cat and plain clients talking to it. Any memory error or leak makes
// valgrind end the program with status 99. Not run in the sanitizer builds, whose run-times
// cannot share a process with valgrind.

#include "tests/reliability/EchoClients.h"
#include "tests/reliability/EchoProcess.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pondmark {

using namespace reliability;

namespace {

const std::vector<std::string> kMemcheck { "valgrind", "--error-exitcode=99", "--leak-check=full", "--quiet" };

[[nodiscard]] bool HaveValgrind()
{
    return std::system("valgrind --version >/dev/null 2>&1") == 0;
}

// Runs pondmark-cat under memcheck with `input` on its standard input; what it wrote, and its
// exit status (-1 when it did not exit normally).
std::pair<std::string, int> RunCat(std::uint16_t port, bool timerMode, const std::string& input)
{
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return { {}, -1 };
    std::vector<std::string> arguments = kMemcheck;
    arguments.emplace_back(PONDMARK_CAT_PROGRAM);
    if (timerMode)
        arguments.emplace_back("--timer");
    arguments.emplace_back("127.0.0.1");
    arguments.push_back(std::to_string(port));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    Fd toCat(in[1]);
    Fd fromCat(out[0]);
    if (spawned != 0)
        return { {}, -1 };

    // Small enough for the pipe, so writing all of it never waits for the reader.
    (void)!write(toCat.Get(), input.data(), input.size());
    toCat.Reset();
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout * 2;
    // Until the client ends: with its input at an end and everything echoed, the server closes
    // and the client exits by itself, which closes its output.
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p { fromCat.Get(), POLLIN, 0 };
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = read(fromCat.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ended = got == 0;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    // A client that did not end in time is stopped, and its status then tells.
    if (!ended)
        (void)kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return { output, WIFEXITED(status) ? WEXITSTATUS(status) : -1 };
}

class ValgrindEchoTest : public testing::TestWithParam<bool> { };

TEST_P(ValgrindEchoTest, AShortEchoSessionIsCleanUnderMemcheck)
{
    if (SanitizerBuild())
        GTEST_SKIP() << "valgrind does not run programs built with a sanitizer";
    if (!HaveValgrind())
        GTEST_SKIP() << "valgrind is not installed (scripts/setup.sh installs it)";
    const bool timerMode = GetParam();
    EchoProcess echo(PONDMARK_ECHO_PROGRAM, timerMode, kMemcheck);
    ASSERT_NE(echo.Port(), 0) << echo.ErrorOutput();

    const EchoOutcome outcome = RunEchoLoad(echo.Port(), EchoLoad { .clients = 4, .bytesPerClient = 50000, .largestPiece = 8192, .seed = 5, .vanishEvery = 3 });
    EXPECT_EQ(outcome.failed, 0u) << outcome.firstFailure;

    const std::string input = Pattern(20000, 8);
    const auto [output, catStatus] = RunCat(echo.Port(), timerMode, input);
    EXPECT_TRUE(output == input) << output.size() << " of " << input.size() << " bytes came back";
    EXPECT_EQ(catStatus, 0) << "pondmark-cat under memcheck (99: memory errors or leaks)";

    const auto status = echo.Stop();
    EXPECT_EQ(status, std::optional<int>(0)) << "pondmark-echo under memcheck (99: memory errors or leaks)\n"
                                            << echo.ErrorOutput();
}

INSTANTIATE_TEST_SUITE_P(BothPumps, ValgrindEchoTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? std::string("TimerMode") : std::string("ThreadMode");
                         });

}

}  // namespace pondmark
