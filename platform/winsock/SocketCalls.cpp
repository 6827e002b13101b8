// The socket calls: POSIX sockets underneath, Winsock's answers on top.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/PosixQuirks_p.h"
#include "platform/winsock/SocketAddress_p.h"
#include "platform/winsock/SocketTable_p.h"
#include "platform/winsock/Startup_p.h"

#include "platform/win32/Window.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>

namespace pondmark {

namespace winsock {

namespace {

using detail::ConnectState;
using detail::Fail;
using detail::FailWithErrno;

constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// Errors of connect that say the call itself was wrong, not that the connection failed:
// these are answered at once and no FD_CONNECT follows.
bool IsCallError(int error) noexcept
{
    switch (error) {
    case EISCONN:
    case EALREADY:
    case EAFNOSUPPORT:
    case EINVAL:
    case EFAULT:
    case EBADF:
    case ENOTSOCK:
    case EPROTOTYPE:
        return true;
    default:
        return false;
    }
}

// A blocking connect interrupted by a signal goes on in the kernel; wait for its outcome
// instead of starting it again (which would fail with EALREADY).
int FinishInterruptedConnect(int fd) noexcept
{
    pollfd watched { fd, POLLOUT, 0 };
    const int ready = detail::RetryOnInterrupt([&] { return ::poll(&watched, 1, -1); });
    if (ready < 0)
        return errno;
    return detail::PendingSocketError(fd);
}

// Checks a caller's buffer: a negative length, or no buffer for a positive one, is a fault.
bool BufferIsValid(const char* buffer, int length) noexcept
{
    return length >= 0 && (buffer != nullptr || length == 0);
}

// After a recv, accept or a send that would block: the event they answer may come again.
// Returns whether the socket was closed meanwhile by another thread, which ended the call.
template<typename Change>
[[nodiscard]] bool Reenable(detail::Socket& socket, Change change)
{
    const std::lock_guard lock(socket.mutex);
    if (socket.closed)
        return true;
    if (socket.selection.events != 0) {
        change(socket);
        socket.UpdateWatchLocked();
    }
    return false;
}

// A blocking call that closesocket on another thread has ended, as Winsock reports it.
constexpr int kEndedByClose = WSAEINTR;

}

SOCKET socket(int family, int type, int protocol)
{
    if (!detail::RequireStarted())
        return INVALID_SOCKET;
    if (family != AF_INET) {
        Fail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    // The layer speaks TCP only, as the socket component does.
    if (type != SOCK_STREAM) {
        Fail(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (protocol != 0 && protocol != IPPROTO_TCP) {
        Fail(WSAEPROTONOSUPPORT);
        return INVALID_SOCKET;
    }
    posix::UniqueFd fd(::socket(AF_INET, ::SOCK_STREAM | detail::SocketTypeFlags(), 0));
    if (!fd.Valid()) {
        FailWithErrno(errno);
        return INVALID_SOCKET;
    }
    const auto created = detail::AddSocket(std::move(fd));
    if (!created) {
        Fail(WSAEMFILE);
        return INVALID_SOCKET;
    }
    return created->Handle();
}

int bind(SOCKET s, const sockaddr* address, int length)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    ::sockaddr_in local {};
    if (const int error = detail::ReadAddress(address, length, local); error != 0)
        return Fail(error);
    // Linux binds a stream socket to the broadcast address; Winsock says no such local address.
    if (local.sin_addr.s_addr == INADDR_NONE)
        return Fail(WSAEADDRNOTAVAIL);
    const std::lock_guard lock(socket->mutex);
    if (socket->bound)
        return Fail(WSAEINVAL);
    if (const int error = detail::BindOverClosingConnections(socket->Fd(), local); error != 0)
        return FailWithErrno(error);
    socket->bound = true;
    return 0;
}

int listen(SOCKET s, int backlog)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    const std::lock_guard lock(socket->mutex);
    // Linux answers EINVAL for a connected socket; Winsock says it is connected.
    if (socket->connect == ConnectState::Connected)
        return Fail(WSAEISCONN);
    if (socket->connect == ConnectState::Pending) {
        // Made already, though its FD_CONNECT has not been seen yet.
        ::sockaddr_in peer {};
        socklen_t peerLength = sizeof peer;
        const bool made = ::getpeername(socket->Fd(), reinterpret_cast<::sockaddr*>(&peer), &peerLength) == 0;
        return Fail(made ? WSAEISCONN : WSAEINVAL);
    }
    // Linux would bind an unbound socket to any port; Winsock asks for a bind first.
    if (!socket->bound)
        return Fail(WSAEINVAL);
    if (!detail::LetAcceptedConnectionsBeBoundOver(socket->Fd()))
        return FailWithErrno(errno);
    if (::listen(socket->Fd(), backlog < 0 ? 0 : backlog) != 0)
        return FailWithErrno(errno);
    socket->listening = true;
    socket->UpdateWatchLocked();
    return 0;
}

int connect(SOCKET s, const sockaddr* address, int length)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    ::sockaddr_in remote {};
    if (const int error = detail::ReadAddress(address, length, remote); error != 0)
        return Fail(error);

    std::unique_lock lock(socket->mutex);
    if (socket->listening)
        return Fail(WSAEINVAL);
    if (socket->connect == ConnectState::Connected)
        return Fail(WSAEISCONN);
    if (socket->connect == ConnectState::Pending)
        return Fail(WSAEALREADY);

    // Linux takes the any-address for this host and port 0 for a refusal; for Winsock neither
    // names a peer. The connection fails at once, as one that cannot be made.
    int error = 0;
    int result = -1;
    if (remote.sin_addr.s_addr == 0 || remote.sin_port == 0) {
        error = EADDRNOTAVAIL;
    } else if (socket->nonBlocking) {
        result = ::connect(socket->Fd(), reinterpret_cast<const ::sockaddr*>(&remote), sizeof remote);
        error = result == 0 ? 0 : errno;
        // Interrupted, a non-blocking connect still goes on; its outcome is watched like any.
        if (error == EINTR)
            error = EINPROGRESS;
    } else {
        // A blocking connect: the socket's lock is not held while it waits.
        socket->connect = ConnectState::Pending;
        lock.unlock();
        result = ::connect(socket->Fd(), reinterpret_cast<const ::sockaddr*>(&remote), sizeof remote);
        error = result == 0 ? 0 : errno;
        if (error == EINTR)
            error = FinishInterruptedConnect(socket->Fd());
        lock.lock();
        socket->connect = error == 0 ? ConnectState::Connected : ConnectState::None;
        if (error == 0)
            socket->bound = true;
        return error == 0 ? 0 : FailWithErrno(error);
    }

    if (error == EINPROGRESS) {
        socket->connect = ConnectState::Pending;
        socket->bound = true;
        socket->UpdateWatchLocked();
        return Fail(WSAEWOULDBLOCK);
    }
    if (error != 0 && IsCallError(error))
        return FailWithErrno(error);

    // Settled at once, either way: FD_CONNECT still brings the outcome.
    socket->connect = error == 0 ? ConnectState::Connected : ConnectState::Failed;
    if (!socket->connectSeen) {
        socket->connectSeen = true;
        socket->PostLocked(FD_CONNECT, detail::WinsockErrorFromErrno(error));
    }
    if (error != 0)
        return FailWithErrno(error);
    socket->bound = true;
    socket->UpdateWatchLocked();
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* length)
{
    const auto listener = detail::FindSocket(s);
    if (!listener)
        return INVALID_SOCKET;
    if (address != nullptr && (length == nullptr || *length < static_cast<int>(sizeof(sockaddr_in)))) {
        Fail(WSAEFAULT);
        return INVALID_SOCKET;
    }
    detail::Selection inherited;
    bool nonBlocking = false;
    detail::LayerOptions options;
    {
        const std::lock_guard lock(listener->mutex);
        if (!listener->listening) {
            Fail(WSAEINVAL);
            return INVALID_SOCKET;
        }
        inherited = listener->selection;
        nonBlocking = listener->nonBlocking;
        options = listener->options;
    }

    ::sockaddr_in peer {};
    socklen_t peerLength = sizeof peer;
    const int flags = detail::SocketTypeFlags() | (nonBlocking ? SOCK_NONBLOCK : 0);
    const int fd = detail::RetryOnInterrupt(
        [&] { return ::accept4(listener->Fd(), reinterpret_cast<::sockaddr*>(&peer), &peerLength, flags); });
    const int acceptError = fd < 0 ? errno : 0;
    if (Reenable(*listener, [](detail::Socket& socket) { socket.acceptEnabled = true; })) {
        if (fd >= 0)
            posix::UniqueFd unwanted(fd);
        Fail(kEndedByClose);
        return INVALID_SOCKET;
    }
    if (fd < 0) {
        FailWithErrno(acceptError);
        return INVALID_SOCKET;
    }

    const auto accepted = detail::AddSocket(posix::UniqueFd(fd));
    if (!accepted) {
        Fail(WSAEMFILE);
        return INVALID_SOCKET;
    }
    std::unique_ptr<win32::FdWatch> none;
    {
        const std::lock_guard lock(accepted->mutex);
        accepted->bound = true;
        accepted->connect = ConnectState::Connected;
        accepted->connectSeen = true;
        accepted->nonBlocking = nonBlocking;
        // The system hands the listening socket's options on; those the layer keeps, it does.
        accepted->options = options;
        // The accepted socket has the listening socket's properties, its notifications among
        // them, until it is selected anew. A window that has gone cannot be watched; the
        // connection itself is still good.
        if (inherited.events != 0) {
            [[maybe_unused]] const bool selected = accepted->SelectLocked(inherited, none, detail::SelectedBy::Accept);
        }
    }
    if (const int error = detail::WriteAddress(peer, address, length); error != 0) {
        Fail(error);
        return INVALID_SOCKET;
    }
    return accepted->Handle();
}

int recv(SOCKET s, char* buffer, int length, int flags)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    if (!BufferIsValid(buffer, length))
        return Fail(WSAEFAULT);
    const int systemFlags = detail::ReceiveFlags(flags);
    if (systemFlags < 0)
        return Fail(WSAEOPNOTSUPP);
    {
        const std::lock_guard lock(socket->mutex);
        if (socket->listening)
            return Fail(WSAENOTCONN);
        // Linux answers end of stream after the local shutdown; Winsock says it is shut down.
        if (socket->receiveShut)
            return Fail(WSAESHUTDOWN);
    }
    const auto received = detail::RetryOnInterrupt(
        [&] { return ::recv(socket->Fd(), buffer, static_cast<std::size_t>(length), systemFlags); });
    const int receiveError = received < 0 ? errno : 0;
    const bool closedMeanwhile = Reenable(*socket, [](detail::Socket& selected) {
        selected.readEnabled = true;
        selected.readParked = false;
    });
    // The close let a blocked recv go with an end of stream that the peer never sent.
    if (closedMeanwhile && received <= 0)
        return Fail(kEndedByClose);
    if (received < 0)
        return FailWithErrno(receiveError);
    if (received == 0 && length > 0) {
        // A reset that FD_CLOSE has already reported reads as the reset, not as an end.
        const std::lock_guard lock(socket->mutex);
        if (socket->closeError != 0)
            return Fail(socket->closeError);
    }
    return static_cast<int>(received);
}

int send(SOCKET s, const char* buffer, int length, int flags)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    if (!BufferIsValid(buffer, length))
        return Fail(WSAEFAULT);
    if ((flags & ~(MSG_OOB | MSG_DONTROUTE)) != 0)
        return Fail(WSAEOPNOTSUPP);
    const int systemFlags = detail::SendFlags(flags);
    {
        const std::lock_guard lock(socket->mutex);
        if (socket->sendShut)
            return Fail(WSAESHUTDOWN);
        if (socket->listening)
            return Fail(WSAENOTCONN);
        socket->sendCalled = true;
    }
    const auto sent = detail::RetryOnInterrupt(
        [&] { return ::send(socket->Fd(), buffer, static_cast<std::size_t>(length), systemFlags); });
    if (sent >= 0)
        return static_cast<int>(sent);
    const int sendError = errno;
    const bool wouldBlock = sendError == EAGAIN || sendError == EWOULDBLOCK;
    if (Reenable(*socket, [&](detail::Socket& selected) { selected.writeEnabled = selected.writeEnabled || wouldBlock; }))
        return Fail(kEndedByClose);
    return FailWithErrno(sendError);
}

int shutdown(SOCKET s, int how)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    int systemHow = 0;
    switch (how) {
    case SD_RECEIVE:
        systemHow = SHUT_RD;
        break;
    case SD_SEND:
        systemHow = SHUT_WR;
        break;
    case SD_BOTH:
        systemHow = SHUT_RDWR;
        break;
    default:
        return Fail(WSAEINVAL);
    }
    const std::lock_guard lock(socket->mutex);
    if (::shutdown(socket->Fd(), systemHow) != 0)
        return FailWithErrno(errno);
    socket->receiveShut = socket->receiveShut || how != SD_SEND;
    socket->sendShut = socket->sendShut || how != SD_RECEIVE;
    return 0;
}

int closesocket(SOCKET s)
{
    if (!detail::RequireStarted())
        return SOCKET_ERROR;
    const auto socket = detail::RemoveSocket(s);
    if (!socket)
        return Fail(WSAENOTSOCK);
    detail::CloseSocket(socket);
    return 0;
}

int getsockname(SOCKET s, sockaddr* address, int* length)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    if (address == nullptr)
        return Fail(WSAEFAULT);
    {
        // Linux reports 0.0.0.0:0 for an unbound socket; Winsock says it is not bound.
        const std::lock_guard lock(socket->mutex);
        if (!socket->bound)
            return Fail(WSAEINVAL);
    }
    ::sockaddr_in local {};
    socklen_t localLength = sizeof local;
    if (::getsockname(socket->Fd(), reinterpret_cast<::sockaddr*>(&local), &localLength) != 0)
        return FailWithErrno(errno);
    if (const int error = detail::WriteAddress(local, address, length); error != 0)
        return Fail(error);
    return 0;
}

int getpeername(SOCKET s, sockaddr* address, int* length)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    if (address == nullptr)
        return Fail(WSAEFAULT);
    ::sockaddr_in peer {};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(socket->Fd(), reinterpret_cast<::sockaddr*>(&peer), &peerLength) != 0)
        return FailWithErrno(errno);
    if (const int error = detail::WriteAddress(peer, address, length); error != 0)
        return Fail(error);
    return 0;
}

int WSAAsyncSelect(SOCKET s, win32::HWND window, win32::UINT message, long events)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    events &= kAllEvents;
    // Events can only be posted to a window; the layer watches from its thread's queue.
    if (events != 0 && !win32::IsWindow(window))
        return Fail(WSAEINVAL);
    std::unique_ptr<win32::FdWatch> replaced;
    {
        const std::lock_guard lock(socket->mutex);
        if (!socket->nonBlocking) {
            if (!detail::MakeNonBlocking(socket->Fd()))
                return FailWithErrno(errno);
            socket->nonBlocking = true;
        }
        if (!socket->SelectLocked(detail::Selection { window, message, events }, replaced))
            return Fail(WSAEINVAL);
    }
    // Destroyed unlocked: it waits for a callback that may be waiting for the lock.
    replaced.reset();
    return 0;
}

}

}  // namespace pondmark
