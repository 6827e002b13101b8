/*
 * Plays the far end of a connection with the system's own socket calls, so that the layer under
 * test is not checked only against itself. A test either connects to a port of the layer's or
 * listens and accepts, then sends, receives and ends the stream gracefully or with a reset.
 * Sockets are owned by their Socket object, and a failed set-up returns an empty one.
 */
#include "tests/platform/winsock/RawPeer.h"

#include "platform/posix/RetryOnInterrupt.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace rawpeer {

namespace {

::sockaddr_in LoopbackAt(std::uint16_t port)
{
    ::sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(0x7F000001);
    return address;
}

}

Socket ConnectTo(std::uint16_t port)
{
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = LoopbackAt(port);
    if (!socket.Valid() || ::connect(socket.Get(), reinterpret_cast<const ::sockaddr*>(&address), sizeof address) != 0)
        return Socket();
    return socket;
}

Socket ListenOnLoopback(std::uint16_t& port)
{
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = LoopbackAt(0);
    socklen_t length = sizeof address;
    // Bound to port 0, so getsockname overwrites address with the port the system chose. On
    // failure the caller's port stays untouched.
    if (!socket.Valid() || ::bind(socket.Get(), reinterpret_cast<const ::sockaddr*>(&address), sizeof address) != 0
        || ::listen(socket.Get(), 8) != 0
        || ::getsockname(socket.Get(), reinterpret_cast<::sockaddr*>(&address), &length) != 0)
        return Socket();
    port = ::ntohs(address.sin_port);
    return socket;
}

Socket AcceptFrom(const Socket& listener)
{
    return Socket(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool SendAll(const Socket& socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed connection an error result instead of a SIGPIPE that would
        // end the program.
        const auto sent = posix::RetryOnInterrupt([&] { return ::send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        if (sent <= 0)
            return false;
        // send may take only part of the bytes; the rest goes in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string Receive(const Socket& socket, std::size_t count)
{
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < count) {
        // Never asks for more than is still missing, so later bytes stay in the socket. For 100000
        // bytes the first recv asks for 65536.
        const auto wanted = std::min(sizeof chunk, count - bytes.size());
        const auto got = posix::RetryOnInterrupt([&] { return ::recv(socket.Get(), chunk, wanted, 0); });
        // The end of the stream and an error both stop here, so a short result is the only sign of
        // either.
        if (got <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

void ShutdownSend(const Socket& socket)
{
    ::shutdown(socket.Get(), SHUT_WR);
}

void ResetAndClose(Socket& socket)
{
    // Lingering switched on with a time of 0 makes the close discard unsent data and send a reset.
    const ::linger abort { 1, 0 };
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    socket.Reset();
}

}
