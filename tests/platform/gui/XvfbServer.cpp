/*
 * Starts Xvfb as a child process and learns over a pipe which display it took. The constructor
 * reports a failure through m_error and leaves m_display empty, so a caller has to look at one of
 * them before using the server. The destructor stops the child.
 */
#include "tests/platform/gui/XvfbServer.h"

#include "tests/platform/gui/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace pondmark {

namespace guitest {

namespace {

// Generous: only turns a server that never comes up into a failure instead of a hang.
constexpr int StartTimeoutMs = 30'000;

// Reads errno, so it has to be called before anything else can change it.
std::string ErrnoText(std::string_view what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}

XvfbServer::XvfbServer()
{
    int ready[2];
    if (::pipe(ready) != 0) {
        m_error = ErrnoText("pipe");
        return;
    }
    // Only the write end goes to the server; it writes its display number there once it listens.
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);

    ChildStart start;
    start.arguments = { "Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                        std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24", "-dpi", "96", "-nolisten",
                        "tcp" };
    // The descriptor keeps its number in the child, since the -displayfd argument above already
    // names it.
    start.passFd = ready[1];
    start.asFd = ready[1];
    m_pid = StartChild(start);
    ::close(ready[1]);
    if (m_pid < 0) {
        m_error = ErrnoText("cannot start Xvfb");
        ::close(ready[0]);
        return;
    }

    std::string number;
    // The number may arrive in pieces, so reading goes on until its newline. An interrupted call
    // is repeated with the full timeout.
    for (;;) {
        pollfd watch { ready[0], POLLIN, 0 };
        const int polled = ::poll(&watch, 1, StartTimeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            m_error = "Xvfb did not report its display";
            break;
        }
        char buffer[32];
        const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the pipe. It can only be seen because this process has closed its own
        // write end.
        if (got <= 0) {
            m_error = "Xvfb ended before it was ready";
            break;
        }
        number.append(buffer, static_cast<std::size_t>(got));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(ready[0]);
    // "99\n" puts the newline at 2 and gives ":99"; a newline with no digits before it counts as
    // no display.
    if (const auto end = number.find('\n'); m_error.empty() && end != std::string::npos && end > 0)
        m_display = ":" + number.substr(0, end);
    else if (m_error.empty())
        m_error = "Xvfb reported no display";
}

XvfbServer::~XvfbServer()
{
    StopChild(m_pid);
}

}

}  // namespace pondmark
