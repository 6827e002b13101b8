/*
 * Gives tests a POSIX pipe to stand in for an output stream. What goes into the descriptor from
 * Write comes back through Drain, which takes what is there now, or ReadLine, which waits for a
 * newline until a deadline. Fill leaves no room, so the next blocking writer stalls.
 * StandardErrorCapture points standard error at such a pipe for its own lifetime.
 */
#include "tests/platform/runtime/TestPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace pondmark {

namespace testpipe {

struct Pipe::Ends {
    int read { -1 };
    int write { -1 };
};

Pipe::Pipe() : m_ends(std::make_unique<Ends>())
{
    int fds[2] = { -1, -1 };
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    m_ends->read = fds[0];
    m_ends->write = fds[1];
}

Pipe::~Pipe()
{
    CloseRead();
    if (m_ends->write >= 0)
        close(m_ends->write);
}

int Pipe::Write() const noexcept
{
    return m_ends->write;
}

void Pipe::CloseRead() noexcept
{
    if (m_ends->read >= 0)
        close(m_ends->read);
    // Makes a second call, such as the destructor's after an early close, do nothing.
    m_ends->read = -1;
}

void Pipe::Fill() const
{
    // O_NONBLOCK makes the write fail once the pipe is full; restoring the flags makes later
    // writers block again.
    const int flags = fcntl(m_ends->write, F_GETFL);
    (void)fcntl(m_ends->write, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (write(m_ends->write, chunk.data(), chunk.size()) > 0) {
    }
    (void)fcntl(m_ends->write, F_SETFL, flags);
}

std::string Pipe::Drain() const
{
    std::string all;
    char buffer[4096];
    for (;;) {
        pollfd readable { m_ends->read, POLLIN, 0 };
        if (poll(&readable, 1, 0) != 1)
            return all;
        const ssize_t got = read(m_ends->read, buffer, sizeof buffer);
        if (got <= 0)
            return all;
        all.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> Pipe::ReadLine(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        // Worked out anew on each pass, so the timeout bounds the whole line and not each byte.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable { m_ends->read, POLLIN, 0 };
        const int ready = poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return std::nullopt;
        // Reading single bytes leaves what follows the newline for the next call.
        char c = 0;
        if (read(m_ends->read, &c, 1) != 1)
            return std::nullopt;
        line += c;
        if (c == '\n')
            return line;
    }
}

StandardErrorCapture::StandardErrorCapture() : m_saved(dup(STDERR_FILENO))
{
    (void)dup2(m_pipe.Write(), STDERR_FILENO);
}

StandardErrorCapture::~StandardErrorCapture()
{
    (void)dup2(m_saved, STDERR_FILENO);
    close(m_saved);
}

}

}  // namespace pondmark
