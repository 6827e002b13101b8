#include "examples/common/posix/NonBlockingWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pondmark {

namespace example {

namespace {

constexpr int kOpenAnew = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A description of the program's own for what `fd` refers to, or an invalid one.
[[nodiscard]] posix::UniqueFd OpenAnew(int fd, const struct stat& status)
{
    posix::UniqueFd own(open(("/proc/self/fd/" + std::to_string(fd)).c_str(), kOpenAnew));
    if (own.Valid() || !S_ISCHR(status.st_mode) || !isatty(fd))
        return own;
    // Without /proc a terminal is still found by its name (ttyname searches /dev/pts and /dev).
    char name[PATH_MAX];
    if (ttyname_r(fd, name, sizeof name) != 0)
        return own;
    own = posix::UniqueFd(open(name, kOpenAnew));
    struct stat opened {};
    if (own.Valid() && (fstat(own.Get(), &opened) != 0 || opened.st_rdev != status.st_rdev))
        own.Reset();  // the name now stands for another device
    return own;
}

}

NonBlockingWriter::NonBlockingWriter(int fd)
    : m_original(fd)
    , m_fd(fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))
        return;  // a file on a disk never keeps its writer waiting for a reader
    if (S_ISSOCK(status.st_mode)) {
        m_kind = Kind::Socket;
        return;
    }
    if ((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0) {
        m_kind = Kind::NonBlocking;
        return;
    }
    m_own = OpenAnew(fd, status);
    if (m_own.Valid()) {
        m_kind = Kind::OwnDescription;
        m_fd = m_own.Get();
    } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        // NOTE: only another process that writes to the same pipe between the poll and the write
        // can make such a write wait.
        m_kind = Kind::WhenReady;
    }
}

void NonBlockingWriter::Unwatchable()
{
    m_kind = Kind::AsItIs;
    m_own.Reset();
    m_fd = m_original;
}

ssize_t NonBlockingWriter::WriteSome(const void* data, std::size_t size) const
{
    if (m_kind == Kind::WhenReady) {
        pollfd room { m_fd, POLLOUT, 0 };
        int ready = 0;
        while ((ready = poll(&room, 1, 0)) < 0 && errno == EINTR) {
        }
        if (ready == 0) {
            errno = EAGAIN;
            return -1;
        }
        // A pipe that has room takes PIPE_BUF bytes whole without waiting; an error shows in
        // the write.
        size = std::min<std::size_t>(size, PIPE_BUF);
    }
    for (;;) {
        const ssize_t written = m_kind == Kind::Socket ? send(m_fd, data, size, MSG_DONTWAIT) : write(m_fd, data, size);
        if (written >= 0 || errno != EINTR)
            return written;
    }
}

WaitOutcome WaitForRoomOrStop(const NonBlockingWriter& writer, int stopFd)
{
    std::array ready { pollfd { writer.Fd(), POLLOUT, 0 }, pollfd { stopFd, POLLIN, 0 } };
    if (poll(ready.data(), ready.size(), -1) < 0)
        return errno == EINTR ? WaitOutcome::Room : WaitOutcome::Failed;
    return ready[1].revents != 0 ? WaitOutcome::Stop : WaitOutcome::Room;
}

void WaitForRoom(const NonBlockingWriter& writer)
{
    pollfd out { writer.Fd(), POLLOUT, 0 };
    (void)poll(&out, 1, -1);
}

}

}  // namespace pondmark
