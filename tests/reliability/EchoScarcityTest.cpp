// pondmark-echo short of memory or of threads, against peers that push without reading and then
// read back: every connection gives every byte back in order or is visibly reset (the peer sees
// a reset, never an orderly end with bytes missing, never a connection that stops moving), and
// the server survives and ends on SIGTERM with status 0. The scarcity is a limit on the server's
// process (prlimit): its address space, or the threads its user may run (the server then runs
// as a user of its own, as the limit counts every thread of the user, and root's not at all).
// PONDMARK_SOAK=1 runs the full-length form: 300 peers under 400 MiB, 200 peers under 30
// threads. And pondmark-cat allowed a single thread, its own: no send worker can ever start,
// and every byte still goes through and comes back.

#include "tests/reliability/EchoProcess.h"
#include "tests/reliability/PushingPeers.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pondmark {

using namespace reliability;

namespace {

[[nodiscard]] bool FullLength()
{
    const char* soak = std::getenv("PONDMARK_SOAK");
    return soak != nullptr && std::string(soak) == "1";
}

enum class Scarce { Memory, Threads };

struct ScarcityRow {
    const char* name;
    Scarce scarce;
    bool timerMode;
    // Reduced form, then full length: the limit (MiB of address space, or threads) and the peers.
    long limit;
    std::size_t peers;
    long fullLimit;
    std::size_t fullPeers;
};

void PrintTo(const ScarcityRow& row, std::ostream* out)
{
    *out << row.name;
}

// Each connection of the echo holds up to 3 MiB (1 MiB unread, 2 MiB queued) while its peer does
// not read, so these peers need far more than the limit lets the server have; a thread-mode
// connection whose peer does not read keeps a worker waiting for room.
constexpr ScarcityRow kRows[] {
    { "MemoryThreadMode", Scarce::Memory, false, 160, 100, 400, 300 },
    { "MemoryTimerMode", Scarce::Memory, true, 160, 100, 400, 300 },
    { "ThreadsThreadMode", Scarce::Threads, false, 12, 60, 30, 200 },
};

// More than a connection's share of the server and the system's buffers holds, so that each
// peer is held back before it has sent it all.
constexpr std::size_t kBytesPerPeer = 16u << 20;

// A wrapper that runs a program allowed `threads` threads: as a user that runs nothing else,
// so that the count is the program's own threads. That user may read and run what the tests'
// user can (a build tree in a directory of mode 0700, as mktemp -d makes): the program keeps
// the two capabilities that pass over file permissions, and no other.
std::vector<std::string> ThreadLimit(long threads)
{
    const std::string user = std::to_string(2000000000L + static_cast<long>(getpid()));
    const std::string passOverPermissions = "+dac_override,+dac_read_search";
    return { "setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups",
             "--inh-caps=" + passOverPermissions, "--ambient-caps=" + passOverPermissions,
             "prlimit", "--nproc=" + std::to_string(threads), "--" };
}

// The wrapper that starts the server under the row's limit.
std::vector<std::string> LimitWrapper(const ScarcityRow& row, long limit)
{
    if (row.scarce == Scarce::Memory)
        return { "prlimit", "--as=" + std::to_string(limit << 20), "--" };
    return ThreadLimit(limit);
}

class EchoScarcityTest : public testing::TestWithParam<ScarcityRow> { };

TEST_P(EchoScarcityTest, EveryStreamComesBackWholeOrIsResetAndTheServerSurvives)
{
    const ScarcityRow& row = GetParam();
    if (SanitizerBuild())
        GTEST_SKIP() << "a sanitizer's run-time needs more address space and threads than the limits leave";
    if (row.scarce == Scarce::Threads && geteuid() != 0)
        GTEST_SKIP() << "the thread limit counts every process of the user: the server must run as a user of its own";
    ASSERT_GE(RaiseDescriptorLimit(), 1000);
    const long limit = FullLength() ? row.fullLimit : row.limit;
    const std::size_t peers = FullLength() ? row.fullPeers : row.peers;

    EchoProcess echo(PONDMARK_ECHO_PROGRAM, row.timerMode, LimitWrapper(row, limit));
    ASSERT_NE(echo.Port(), 0) << echo.ErrorOutput();
    const PushOutcome outcome =
        RunPushThenRead(echo.Port(), PushLoad { .peers = peers, .bytesPerPeer = kBytesPerPeer, .seed = 300 });
    EXPECT_EQ(outcome.failed, 0u) << "first: " << outcome.firstFailure << "\n" << echo.ErrorOutput();
    EXPECT_EQ(outcome.intact + outcome.reset, peers) << outcome.intact << " intact, " << outcome.reset << " reset";
    EXPECT_EQ(echo.Stop(), std::optional<int>(0)) << echo.ErrorOutput();
    RecordProperty("intact", std::to_string(outcome.intact));
    RecordProperty("reset", std::to_string(outcome.reset));
}

INSTANTIATE_TEST_SUITE_P(Limits, EchoScarcityTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<ScarcityRow>& row) { return std::string(row.param.name); });

// Runs pondmark-cat under `wrapper` with `input` on its standard input; what it wrote, and its
// exit status (-1 when it did not exit normally, or was stopped after the safety timeout).
std::pair<std::string, int> RunCat(const std::vector<std::string>& wrapper, std::uint16_t port, const std::string& input)
{
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return { {}, -1 };
    std::vector<std::string> arguments = wrapper;
    arguments.insert(arguments.end(), { PONDMARK_CAT_PROGRAM, "127.0.0.1", std::to_string(port) });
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
    const Fd fromCat(out[0]);
    if (spawned != 0)
        return { {}, -1 };

    std::thread writer([&] {
        (void)WriteAll(toCat.Get(), input);
        toCat.Reset();
    });
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    bool ended = false;
    while (!ended && WaitReady(fromCat.Get(), POLLIN, deadline)) {
        char buffer[65536];
        const ssize_t got = read(fromCat.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ended = got == 0;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    if (!ended)
        (void)kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    writer.join();
    return { output, ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1 };
}

TEST(CatScarcityTest, AllowedOneThreadEveryByteGoesThroughWithoutAWorker)
{
    if (SanitizerBuild())
        GTEST_SKIP() << "a sanitizer's run-time needs threads of its own";
    if (geteuid() != 0)
        GTEST_SKIP() << "the thread limit counts every process of the user: the client must run as a user of its own";
    EchoProcess echo(PONDMARK_ECHO_PROGRAM, false);
    ASSERT_NE(echo.Port(), 0) << echo.ErrorOutput();
    // Far more than one send takes (pondmark-cat reads 256 KiB at a time).
    const std::string input = Pattern(4u << 20, 21);
    const auto [output, status] = RunCat(ThreadLimit(1), echo.Port(), input);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input) << "bytes lost, changed or out of order";
    EXPECT_EQ(echo.Stop(), std::optional<int>(0)) << echo.ErrorOutput();
}

}

}  // namespace pondmark
