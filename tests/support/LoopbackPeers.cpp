#include "tests/support/LoopbackPeers.h"

#include "tests/support/LoopbackAddress.h"
#include "tests/support/SafetyTimeout.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace pondmark {

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

const sockaddr* AsSockaddr(const sockaddr_in& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

[[nodiscard]] Fd NewSocket()
{
    // Close-on-exec, so that a program the test starts does not inherit the socket and keep its
    // connection open.
    return Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

}

// Takes a point in time, not a duration, so that a caller's loop can spend one limit over many
// waits.
bool WaitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p { fd, events, 0 };
        const int ready = poll(&p, 1, static_cast<int>(left));
        // Also reached when poll reports only POLLHUP or POLLERR, which it does unasked; the
        // caller's next read then meets the end or the error.
        if (ready > 0)
            return true;
        // An interrupted poll goes round again with the remaining time worked out anew, so signals
        // do not stretch the wait.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

PeerListener::PeerListener(int backlog) : m_fd(NewSocket())
{
    const sockaddr_in address = LoopbackAddress(0);
    if (!m_fd.Valid() || bind(m_fd.Get(), AsSockaddr(address), sizeof address) != 0 || listen(m_fd.Get(), backlog) != 0)
        throw std::runtime_error("cannot listen on loopback");
    // Port 0 made the system choose, so the real port is known only after bind.
    m_port = LocalPortOf(m_fd.Get());
}

Fd PeerListener::Accept() const
{
    // accept4 on this blocking socket would wait without limit; polling first bounds it.
    if (!WaitReady(m_fd.Get(), POLLIN, Clock::now() + kSafetyTimeout))
        return Fd();
    return Fd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

Fd PeerListener::TryAccept() const
{
    pollfd p { m_fd.Get(), POLLIN, 0 };
    if (poll(&p, 1, 0) <= 0)
        return Fd();
    return Fd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

Fd ConnectPeer(std::uint16_t port)
{
    Fd fd = NewSocket();
    const sockaddr_in address = LoopbackAddress(port);
    // The system completes the connection from the listener's backlog, so one thread can connect
    // first and call Accept afterwards.
    if (!fd.Valid() || connect(fd.Get(), AsSockaddr(address), sizeof address) != 0)
        return Fd();
    return fd;
}

Fd ReserveClosedPort(std::uint16_t& port)
{
    // Bound but not listening: a connection to it is refused, and no one else can take it.
    Fd fd = NewSocket();
    const sockaddr_in address = LoopbackAddress(0);
    if (!fd.Valid() || bind(fd.Get(), AsSockaddr(address), sizeof address) != 0)
        throw std::runtime_error("cannot bind on loopback");
    port = LocalPortOf(fd.Get());
    return fd;
}

std::uint16_t LocalPortOf(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::uint16_t RemotePortOf(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // send, so that a reader that went raises no SIGPIPE; write for the pipes.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A pipe makes send fail with ENOTSOCK before anything is taken, so the same bytes can go
        // to write. The report pipe of RunInNetworkNamespace takes this path.
        const ssize_t written = sent < 0 && errno == ENOTSOCK ? write(fd, bytes.data(), bytes.size()) : sent;
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A call may take only part: if 4 of 10 bytes went, the next round starts at the fifth.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string ReadExactly(int fd, std::size_t count)
{
    // One deadline for the whole read: a peer that trickles bytes cannot renew it.
    const auto deadline = Clock::now() + kSafetyTimeout;
    std::string data(count, '\0');
    std::size_t have = 0;
    while (have < count && WaitReady(fd, POLLIN, deadline)) {
        const ssize_t got = read(fd, data.data() + have, count - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    // The string began at full length, filled with zeros. If 4 of 10 bytes came, this cuts it to
    // those 4.
    data.resize(have);
    return data;
}

std::optional<std::string> ReadLine(int fd)
{
    const auto deadline = Clock::now() + kSafetyTimeout;
    std::string line;
    for (;;) {
        if (!WaitReady(fd, POLLIN, deadline))
            return std::nullopt;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // A last line without its newline is dropped, not returned in part.
        if (got <= 0)
            return std::nullopt;
        // Only the newline is taken off: a line sent with "\r\n" keeps its "\r".
        if (c == '\n')
            return line;
        line += c;
    }
}

std::string ReadToEnd(int fd)
{
    return ReadUntilTheEnd(fd).bytes;
}

StreamRead ReadUntilTheEnd(int fd)
{
    const auto deadline = Clock::now() + kSafetyTimeout;
    StreamRead result;
    char buffer[65536];
    while (WaitReady(fd, POLLIN, deadline)) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A reset makes read fail and a close makes it return 0; both count as the end. Only
        // leaving through the loop condition keeps ended false.
        if (got <= 0) {
            result.ended = true;
            break;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return result;
}

bool WaitForClose(int fd)
{
    const auto deadline = Clock::now() + kSafetyTimeout;
    char buffer[65536];
    for (;;) {
        if (!WaitReady(fd, POLLIN, deadline))
            return false;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
    }
}

long long ReadSome(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = recv(fd, buffer, size, 0);
        // Anything but an interruption goes straight to the caller, with errno as recv left it.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool ReadableNow(int fd)
{
    pollfd entry { fd, POLLIN, 0 };
    // A zero timeout makes poll look and return at once.
    return poll(&entry, 1, 0) == 1;
}

void ShutdownSend(int fd)
{
    (void)shutdown(fd, SHUT_WR);
}

void ShutdownBoth(int fd)
{
    (void)shutdown(fd, SHUT_RDWR);
}

void ResetClose(Fd& fd)
{
    // Lingering switched on with zero seconds makes the close drop unsent data and send a reset.
    // It has to be set while the socket is still open.
    const linger abortive { 1, 0 };
    (void)setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    fd.Reset();
}

bool RunningUnderWine() noexcept
{
    return false;
}

}

}  // namespace pondmark
