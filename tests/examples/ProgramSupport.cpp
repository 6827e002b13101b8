#include "tests/examples/ProgramSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace exampletest {

namespace {

using Clock = std::chrono::steady_clock;

[[nodiscard]] std::pair<Fd, Fd> MakePipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    return { Fd(ends[0]), Fd(ends[1]) };
}

}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments, Input input)
{
    // A program that ends early must fail the test, not kill it with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    auto [inRead, inWrite] = MakePipe();
    auto [outRead, outWrite] = MakePipe();
    auto [errRead, errWrite] = MakePipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == Input::Null)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, inRead.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);

    std::vector<std::string> words { path };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The child starts with the default signal mask and dispositions, whatever the test has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int error = posix_spawn(&m_pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(error));
    // A pidfd lets Wait poll for the end with a safety timeout (glibc's wrapper lacks C linkage
    // in C++ on some releases, so the system call is made directly).
    m_pidFd = Fd(static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0)));
    m_in = std::move(inWrite);
    m_out = std::move(outRead);
    m_err = std::move(errRead);
}

ChildProcess::~ChildProcess()
{
    if (m_reaped || m_pid < 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
}

void ChildProcess::Signal(int signal) const
{
    if (!m_reaped)
        kill(m_pid, signal);
}

std::optional<int> ChildProcess::Wait()
{
    if (m_reaped)
        return std::nullopt;
    if (!WaitReady(m_pidFd.Get(), POLLIN, Clock::now() + kSafetyTimeout))
        return std::nullopt;
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid)
        return std::nullopt;
    m_reaped = true;
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

EchoServer::EchoServer(const std::vector<std::string>& options)
    : process(PONDMARK_ECHO_PATH, [&] {
        auto arguments = options;
        arguments.insert(arguments.end(), { "--bind", "127.0.0.1", "0" });
        return arguments;
    }())
{
    const auto line = ReadLine(process.Out().Get());
    constexpr std::string_view prefix = "listening on 127.0.0.1:";
    if (!line || !line->starts_with(prefix))
        throw std::runtime_error("pondmark-echo did not report that it listens");
    port = static_cast<std::uint16_t>(std::stoul(line->substr(prefix.size())));
}

void StreamHash::Add(std::string_view bytes) noexcept
{
    for (const char c : bytes) {
        m_value ^= static_cast<unsigned char>(c);
        m_value *= 0x100000001b3ULL;
    }
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

}
