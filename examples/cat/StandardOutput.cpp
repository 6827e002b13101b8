#include "examples/cat/StandardOutput.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace example {

StandardOutput::StandardOutput(const ExampleWindow& window, win32::UINT roomMessage)
    : m_window(window)
    , m_roomMessage(roomMessage)
{
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))
        return;  // a file on a disk never keeps its writer waiting for a reader
    if (S_ISSOCK(status.st_mode)) {
        m_kind = Kind::Socket;
    } else if ((fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) == 0) {
        // A description of this program's own: the one it shares keeps its flags.
        m_own = posix::UniqueFd(open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!m_own.Valid())
            return;
        m_kind = Kind::OwnDescription;
        m_fd = m_own.Get();
    }
    // As with standard input: created with its events, so that a refused descriptor gives no
    // watch, and disarmed before the loop could run the callback.
    m_watch = win32::FdWatch::Create(window.Handle(), m_fd, EPOLLOUT, [this](std::uint32_t) {
        m_watch->SetEvents(0);
        m_window.Post(m_roomMessage);
    });
    if (m_watch) {
        m_watch->SetEvents(0);
        return;
    }
    // Nothing could tell when a non-blocking write may go on: write as it stands.
    m_kind = Kind::Plain;
    m_own.Reset();
    m_fd = STDOUT_FILENO;
}

ssize_t StandardOutput::WriteSome(std::span<const std::uint8_t> bytes) const
{
    for (;;) {
        const ssize_t written = m_kind == Kind::Socket ? send(m_fd, bytes.data(), bytes.size(), MSG_DONTWAIT)
                                                       : write(m_fd, bytes.data(), bytes.size());
        if (written >= 0 || errno != EINTR)
            return written;
    }
}

void StandardOutput::WaitUnwatched() const
{
    // Someone else made a descriptor that the queue cannot watch non-blocking: wait for room
    // here rather than spin.
    pollfd out { m_fd, POLLOUT, 0 };
    (void)poll(&out, 1, -1);
}

bool StandardOutput::Write(std::span<const std::uint8_t> bytes)
{
    if (m_failed)
        return false;
    if (!m_waiting.empty()) {
        // Behind what waits, which goes first once there is room.
        m_waiting.insert(m_waiting.end(), bytes.begin(), bytes.end());
        return true;
    }
    while (!bytes.empty()) {
        const ssize_t written = WriteSome(bytes);
        if (written < 0 && errno == EAGAIN && !m_watch) {
            WaitUnwatched();
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            m_waiting.assign(bytes.begin(), bytes.end());
            m_waitingFrom = 0;
            m_watch->SetEvents(EPOLLOUT);
            return true;
        }
        if (written < 0) {
            m_failed = true;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool StandardOutput::Flush()
{
    if (m_failed)
        return false;
    while (m_waitingFrom < m_waiting.size()) {
        const std::span<const std::uint8_t> rest(m_waiting.data() + m_waitingFrom, m_waiting.size() - m_waitingFrom);
        const ssize_t written = WriteSome(rest);
        if (written < 0 && errno == EAGAIN && !m_watch) {
            WaitUnwatched();
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            m_watch->SetEvents(EPOLLOUT);
            return true;
        }
        if (written < 0) {
            m_failed = true;
            m_waiting.clear();
            return false;
        }
        m_waitingFrom += static_cast<std::size_t>(written);
    }
    m_waiting.clear();
    m_waitingFrom = 0;
    return true;
}

}
