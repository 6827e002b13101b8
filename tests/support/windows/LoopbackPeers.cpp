// The peers of LoopbackPeers.h on the system's Winsock: the same far ends as the POSIX ones,
// plain blocking sockets on 127.0.0.1, with the waits on WSAPoll.

#include "tests/support/LoopbackPeers.h"

#include "tests/support/SafetyTimeout.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>

namespace pondmark {

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The peers need Winsock started for the process, whatever the layer under test does with its
// own start-up count.
void StartWinsock()
{
    // Runs once per process, even with several threads calling; a failed start is remembered, so
    // later calls throw as well.
    static const bool started = [] {
        WSADATA data {};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error("cannot start Winsock");
}

[[nodiscard]] SOCKET SystemSocket(int fd) noexcept
{
    // Going through unsigned makes the widening to a 64-bit SOCKET fill with zeros instead of
    // copying the sign bit.
    return static_cast<SOCKET>(static_cast<unsigned>(fd));
}

[[nodiscard]] int HandedOut(SOCKET socket) noexcept
{
    return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
}

[[nodiscard]] sockaddr_in LoopbackAddress(std::uint16_t port) noexcept
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

[[nodiscard]] const sockaddr* AsSockaddr(const sockaddr_in& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

[[nodiscard]] Fd NewSocket()
{
    StartWinsock();
    // Not inheritable, so a child process cannot hold the connection open after the peer has
    // closed its end.
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return Fd(HandedOut(socket));
}

[[nodiscard]] int Receive(int fd, char* buffer, std::size_t length)
{
    return ::recv(SystemSocket(fd), buffer, static_cast<int>(length), 0);
}

}

void Fd::Reset(int socket) noexcept
{
    // A negative value means nothing is held, so resetting an empty Fd closes nothing.
    if (m_socket >= 0)
        (void)closesocket(SystemSocket(m_socket));
    m_socket = socket;
}

bool WaitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // Worked out again on each turn, so a poll that comes back early with nothing ready waits
        // only for the remainder.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        WSAPOLLFD p { SystemSocket(fd), events, 0 };
        const int ready = WSAPoll(&p, 1, static_cast<INT>(left));
        // A hang-up or an error also counts as ready, so true does not promise data; the caller's
        // next recv or accept tells which it was.
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
}

PeerListener::PeerListener(int backlog) : m_fd(NewSocket())
{
    // Port 0 lets the system pick a free port, which is read back below once bind has settled it.
    const sockaddr_in address = LoopbackAddress(0);
    if (!m_fd.Valid() || bind(SystemSocket(m_fd.Get()), AsSockaddr(address), sizeof address) != 0
        || listen(SystemSocket(m_fd.Get()), backlog) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = LocalPortOf(m_fd.Get());
}

Fd PeerListener::Accept() const
{
    if (!WaitReady(m_fd.Get(), POLLIN, Clock::now() + kSafetyTimeout))
        return Fd();
    return Fd(HandedOut(accept(SystemSocket(m_fd.Get()), nullptr, nullptr)));
}

Fd PeerListener::TryAccept() const
{
    WSAPOLLFD p { SystemSocket(m_fd.Get()), POLLIN, 0 };
    // The listener is a blocking socket, so accept would hang with no connection pending; the zero
    // timeout only looks.
    if (WSAPoll(&p, 1, 0) <= 0)
        return Fd();
    return Fd(HandedOut(accept(SystemSocket(m_fd.Get()), nullptr, nullptr)));
}

Fd ConnectPeer(std::uint16_t port)
{
    Fd fd = NewSocket();
    const sockaddr_in address = LoopbackAddress(port);
    if (!fd.Valid() || connect(SystemSocket(fd.Get()), AsSockaddr(address), sizeof address) != 0)
        return Fd();
    return fd;
}

Fd ReserveClosedPort(std::uint16_t& port)
{
    // Bound but not listening: a connection to it is refused, and no one else can take it.
    Fd fd = NewSocket();
    const sockaddr_in address = LoopbackAddress(0);
    if (!fd.Valid() || bind(SystemSocket(fd.Get()), AsSockaddr(address), sizeof address) != 0)
        throw std::runtime_error("cannot bind on loopback");
    port = LocalPortOf(fd.Get());
    // The port stays reserved only while the caller keeps this Fd; closing it lets others bind the
    // port.
    return fd;
}

std::uint16_t LocalPortOf(int fd)
{
    sockaddr_in address {};
    int length = sizeof address;
    if (getsockname(SystemSocket(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::uint16_t RemotePortOf(int fd)
{
    sockaddr_in address {};
    int length = sizeof address;
    // Fails on a socket that is not connected, which gives port 0.
    if (getpeername(SystemSocket(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // The length parameter is an int, so one call offers at most 2^30 bytes: 3 GiB takes at
        // least three rounds. A send may also accept less than offered, hence the advance by what
        // was sent.
        const int sent = ::send(SystemSocket(fd), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), 0);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string ReadExactly(int fd, std::size_t count)
{
    const auto deadline = Clock::now() + kSafetyTimeout;
    std::string data(count, '\0');
    std::size_t have = 0;
    // One deadline covers the whole read, not each piece. A timeout, a close or an error ends it
    // early with what has come: asked for 10 bytes, with 4 sent before the close, it returns those
    // 4.
    while (have < count && WaitReady(fd, POLLIN, deadline)) {
        const int got = Receive(fd, data.data() + have, count - have);
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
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
        // Taking one byte at a time leaves whatever follows the newline in the socket for the next
        // read. An end before the newline gives nullopt and drops the partial line.
        if (Receive(fd, &c, 1) <= 0)
            return std::nullopt;
        // Only the newline is removed: "ab\r\n" comes back as "ab\r".
        if (c == '\n')
            return line;
        line += c;
    }
}

std::string ReadToEnd(int fd)
{
    // Drops the ended flag, so a caller that must tell a finished stream from a timeout needs
    // ReadUntilTheEnd.
    return ReadUntilTheEnd(fd).bytes;
}

StreamRead ReadUntilTheEnd(int fd)
{
    const auto deadline = Clock::now() + kSafetyTimeout;
    StreamRead result;
    std::string buffer(65536, '\0');
    while (WaitReady(fd, POLLIN, deadline)) {
        const int got = Receive(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            // Set for an orderly close and for a reset alike; running out of time leaves the loop
            // without coming here.
            result.ended = true;
            break;
        }
        result.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return result;
}

bool WaitForClose(int fd)
{
    const auto deadline = Clock::now() + kSafetyTimeout;
    std::string buffer(65536, '\0');
    for (;;) {
        if (!WaitReady(fd, POLLIN, deadline))
            return false;
        // Data that arrives first is read and thrown away, since the close only shows once
        // everything before it has been taken. A reset counts as closed too.
        if (Receive(fd, buffer.data(), buffer.size()) <= 0)
            return true;
    }
}

long long ReadSome(int fd, char* buffer, std::size_t size)
{
    // Blocks until something arrives, with no deadline. The result is the bytes read, 0 once the
    // far end has finished sending, or -1 on an error.
    const int got = recv(SystemSocket(fd), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
    return got == SOCKET_ERROR ? -1 : got;
}

bool ReadableNow(int fd)
{
    WSAPOLLFD entry { SystemSocket(fd), POLLIN, 0 };
    // Also true when the far end has closed, as a read would then return at once.
    return WSAPoll(&entry, 1, 0) == 1;
}

// Ends only the sending direction: the far end reads to the end of the stream, while this side can
// still receive.
void ShutdownSend(int fd)
{
    (void)shutdown(SystemSocket(fd), SD_SEND);
}

void ShutdownBoth(int fd)
{
    (void)shutdown(SystemSocket(fd), SD_BOTH);
}

void ResetClose(Fd& fd)
{
    // Lingering switched on with a time of zero makes closesocket discard unsent data and send a
    // reset instead of an orderly close. It has to be set before the Reset below, which does the
    // closing.
    const linger abortive { 1, 0 };
    (void)setsockopt(SystemSocket(fd.Get()), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                     sizeof abortive);
    fd.Reset();
}

bool RunningUnderWine() noexcept
{
    // Wine's ntdll has an export of its own that Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}

}  // namespace pondmark
