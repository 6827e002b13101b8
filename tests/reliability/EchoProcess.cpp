/*
 * Starts the echo server as a child process and learns its port from the first line it prints.
 * Standard output comes back through a pipe, while standard error goes to a temporary file that
 * can be read even after the child has ended. Stopping reaps the child and clears the pid, so the
 * destructor can stop again harmlessly before it removes the file.
 */
#include "tests/reliability/EchoProcess.h"

#include "tests/reliability/ReliabilitySupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pondmark {

namespace reliability {

EchoProcess::EchoProcess(const std::string& program, bool timerMode, std::vector<std::string> wrapper)
{
    char pathTemplate[] = "/tmp/pondmark-echo-stderr-XXXXXX";
    const int stderrFd = mkstemp(pathTemplate);
    if (stderrFd < 0)
        throw std::runtime_error("mkstemp failed");
    m_stderrPath = pathTemplate;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> arguments = std::move(wrapper);
    arguments.push_back(program);
    if (timerMode)
        arguments.emplace_back("--timer");
    arguments.insert(arguments.end(), { "--bind", "127.0.0.1", "0" });
    // These pointers refer into the strings of `arguments`, which must not change or grow until
    // the spawn is done.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    const int spawned = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a child that exits without printing gives end of file on
    // the pipe instead of a wait without end.
    close(out[1]);
    close(stderrFd);
    m_stdout = out[0];
    if (spawned != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps Stop from signalling some other
        // process.
        m_pid = -1;
        return;
    }
    // "listening on 127.0.0.1:PORT"
    const std::string line = ReadLine(m_stdout).value_or("");
    const auto colon = line.rfind(':');
    if (line.starts_with("listening on ") && colon != std::string::npos)
        m_port = static_cast<std::uint16_t>(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
}

EchoProcess::~EchoProcess()
{
    (void)Stop();
    if (m_stdout >= 0)
        close(m_stdout);
    if (!m_stderrPath.empty())
        unlink(m_stderrPath.c_str());
}

std::optional<int> EchoProcess::Stop()
{
    if (m_pid <= 0)
        return std::nullopt;
    (void)kill(m_pid, SIGTERM);
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(m_pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    m_pid = -1;
    if (waited < 0 || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

std::string EchoProcess::ErrorOutput() const
{
    std::ifstream file(m_stderrPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}

}  // namespace pondmark
