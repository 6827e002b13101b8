#include "examples/common/StopSignals.h"

#include "examples/common/StandardError.h"
#include "platform/win32/MessageQueue.h"

#include <csignal>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace pondmark {

namespace example {

namespace {

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}

void BlockStopSignals()
{
    const sigset_t set = StopSet();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::runtime_error("cannot block SIGINT and SIGTERM");
}

StopSignals::StopSignals(win32::HWND window, StopStatus status)
    : m_status(status)
{
    const sigset_t set = StopSet();
    m_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error("cannot watch SIGINT and SIGTERM");
    const int fd = m_fd;
    // The callback runs inside GetMessage on the window's thread: it may end that loop itself.
    m_watch = win32::FdWatch::Create(window, fd, EPOLLIN, [this, fd](std::uint32_t) {
        signalfd_siginfo info {};
        int first = 0;
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (first == 0)
                first = static_cast<int>(info.ssi_signo);
        }
        if (first != 0) {
            m_stopped = true;
            win32::PostQuitMessage(StatusFor(first));
        }
    });
    if (!m_watch) {
        close(m_fd);
        throw std::runtime_error("cannot watch SIGINT and SIGTERM");
    }
}

int StopSignals::StatusFor(int signal) const noexcept
{
    return m_status == StopStatus::FromSignal ? 128 + signal : 0;
}

int StopSignals::Finish(int status) const
{
    if (m_stopped || StandardError::Get().WaitUntilWritten(m_fd))
        return status;
    signalfd_siginfo info {};
    // A program whose stop by a signal is a success (status 0) keeps the status of how it ended,
    // so that a failure does not pass for one.
    if (m_status == StopStatus::Zero || read(m_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return status;
    return StatusFor(static_cast<int>(info.ssi_signo));
}

StopSignals::~StopSignals()
{
    m_watch.reset();  // the callback never runs again once the watch has gone
    close(m_fd);
}

}

}  // namespace pondmark
