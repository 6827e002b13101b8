#pragma once

// Writes to a standard descriptor (output or error) without ever waiting, and without changing
// the descriptor for anyone else who shares it (the shell's terminal, the other end of a
// pipeline): O_NONBLOCK belongs to the open file description, which a dup shares, so it is never
// set on one that the program inherited.
//
// How, by what the descriptor is:
// - a file on a disk never keeps its writer waiting: written as it is;
// - a description that is non-blocking already (someone else made it so): written as it is;
// - a socket: with MSG_DONTWAIT;
// - a pipe, a FIFO or a terminal: through a description of the program's own, opened anew
//   without blocking: through /proc/self/fd, or for a terminal by its name in /dev, so that
//   this works where /proc is not mounted too;
// - a pipe or a FIFO that cannot be opened anew (no /proc): only when poll says it has room,
//   and at most PIPE_BUF bytes at a time, which a pipe with room takes whole at once.
//
// Threads: the caller serialises the calls.

#include "platform/posix/UniqueFd.h"

#include <cstddef>
#include <sys/types.h>

namespace pondmark {

namespace example {

class NonBlockingWriter {
public:
    explicit NonBlockingWriter(int fd);
    NonBlockingWriter(const NonBlockingWriter&) = delete;
    NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

    // Writes what the descriptor takes now: the count written, or -1 with errno (EAGAIN when
    // it takes nothing now). Never waits, unless the descriptor was left as it is.
    [[nodiscard]] ssize_t WriteSome(const void* data, std::size_t size) const;
    // The descriptor whose readiness for writing (EPOLLOUT, POLLOUT) tells that WriteSome may
    // go on; meaningful only when Watchable().
    [[nodiscard]] int Fd() const noexcept { return m_fd; }
    // False for a file on a disk, which is never waited for, and after Unwatchable().
    [[nodiscard]] bool Watchable() const noexcept { return m_kind != Kind::AsItIs; }
    // Nothing can tell when a write may go on (epoll refuses the descriptor, /dev/null for
    // one): from now on the descriptor is written as it is.
    void Unwatchable();
    // Whatever WriteSome took has been handed to the system (always, here: it writes there).
    [[nodiscard]] bool Drained() const noexcept { return true; }

private:
    enum class Kind {
        AsItIs,          // a file, or a description left as it was found
        NonBlocking,     // a description that is non-blocking already
        Socket,          // written with MSG_DONTWAIT
        OwnDescription,  // m_own, opened anew without blocking
        WhenReady,       // polled before each write of at most PIPE_BUF bytes
    };

    const int m_original;
    Kind m_kind { Kind::AsItIs };
    posix::UniqueFd m_own;
    int m_fd { -1 };  // the descriptor written
};

enum class WaitOutcome { Room, Stop, Failed };

// Waits until the descriptor may take more, or `stopFd` is readable.
[[nodiscard]] WaitOutcome WaitForRoomOrStop(const NonBlockingWriter& writer, int stopFd);
// Waits until the descriptor may take more.
void WaitForRoom(const NonBlockingWriter& writer);

}

}  // namespace pondmark
