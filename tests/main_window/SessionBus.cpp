/*
 * Starts dbus-daemon as a child process and learns its address through a pipe. The constructor
 * does all the work and blocks until a full line arrives or the wait fails; a failure leaves text
 * in m_error and m_address empty. The destructor stops the child.
 */
#include "tests/main_window/SessionBus.h"

#include "tests/platform/gui/ChildProcess.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace pondmark {

namespace mainwindowtest {

using guitest::ChildStart;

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
    // The daemon writes its address to the pipe's write end once it listens.
    constexpr int AddressFd = 3;
    ChildStart start;
    start.arguments = { "dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(AddressFd) };
    // The inherited values of these two variables are left out, so the daemon sees the private
    // directory and no outer bus.
    for (char** variable = environ; *variable; ++variable)
        if (!std::string(*variable).starts_with("XDG_RUNTIME_DIR=") && !std::string(*variable).starts_with("DBUS_SESSION_BUS_ADDRESS="))
            start.environment.emplace_back(*variable);
    start.environment.push_back("XDG_RUNTIME_DIR=" + m_runtime.path().toStdString());
    start.passFd = ready[1];
    start.asFd = AddressFd;
    // This process's write end is closed right after the start; otherwise a daemon that exits
    // early would never bring end of file to the read below.
    m_pid = guitest::StartChild(start);
    ::close(ready[1]);
    if (m_pid < 0) {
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
        // A timeout is turned into 0 bytes and so ends the loop just as end of file does.
        const ssize_t got = polled > 0 ? ::read(ready[0], buffer, sizeof buffer) : 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // The line may come in pieces, so they are joined until a newline appears.
        address.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ready[0]);
    // A bare newline counts as no address, and the newline itself is cut off.
    if (const auto end = address.find('\n'); end != std::string::npos && end > 0)
        m_address = QString::fromStdString(address.substr(0, end));
    else
        m_error = QStringLiteral("dbus-daemon reported no address");
}

SessionBus::~SessionBus()
{
    // The child is stopped before m_runtime, destroyed after this body, removes its directory.
    guitest::StopChild(m_pid);
}

}

}  // namespace pondmark
