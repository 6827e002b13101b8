#include "tests/main_window/SessionBus.h"

#include "tests/platform/gui/GuiTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mainwindowtest {

SessionBus::SessionBus()
{
    if (!m_runtime.isValid()) {
        m_error = QStringLiteral("no runtime directory");
        return;
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe");
        return;
    }
    // The daemon writes its address to the pipe's write end once it listens; only that end
    // reaches it, under a fixed number.
    constexpr int AddressFd = 3;
    std::vector<std::string> args { "dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(AddressFd) };
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        if (!std::string(*variable).starts_with("XDG_RUNTIME_DIR=") && !std::string(*variable).starts_with("DBUS_SESSION_BUS_ADDRESS="))
            variables.emplace_back(*variable);
    variables.push_back("XDG_RUNTIME_DIR=" + m_runtime.path().toStdString());
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], AddressFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        m_pid = -1;
        m_error = QStringLiteral("cannot start dbus-daemon");
        ::close(ready[0]);
        return;
    }

    std::string address;
    while (address.find('\n') == std::string::npos) {
        pollfd readable { ready[0], POLLIN, 0 };
        const int polled = ::poll(&readable, 1, static_cast<int>(guitest::SafetyTimeout.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        char buffer[256];
        const ssize_t got = polled > 0 ? ::read(ready[0], buffer, sizeof buffer) : 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        address.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ready[0]);
    if (const auto end = address.find('\n'); end != std::string::npos && end > 0)
        m_address = QString::fromStdString(address.substr(0, end));
    else
        m_error = QStringLiteral("dbus-daemon reported no address");
}

SessionBus::~SessionBus()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
}

}
