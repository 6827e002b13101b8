// The socket calls on the system's Winsock, under the layer's own handles, with Winsock's
// answers where Wine's (which are Linux's underneath) would differ from Windows'.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/Startup_p.h"
#include "platform/winsock/windows/Sockets_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

#include "platform/win32/Window.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace pondmark {

namespace winsock {

namespace {

using detail::Fail;

constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

[[nodiscard]] int FailWithSystemError() noexcept
{
    return Fail(::WSAGetLastError());
}

[[nodiscard]] bool ClosedMeanwhile(detail::SocketEntry& entry)
{
    std::lock_guard lock(entry.mutex);
    return entry.closed;
}

// A call that closesocket on another thread ended, or that reached the system only after the
// close: Winsock reports WSAEINTR. Under Wine the system answers what it says of a handle that
// it no longer has (WSAEINVAL, WSAENOTSOCK, a graceful end), and the caller could not tell the
// close from a fault of its own; the handle may even be the system's again, for a new socket.
[[nodiscard]] int FailSystemCall(detail::SocketEntry& entry)
{
    const int error = ::WSAGetLastError();
    return Fail(ClosedMeanwhile(entry) ? WSAEINTR : error);
}

// The layer's 16-byte sockaddr_in to the system's. Fields are copied one by one, so that no
// caller's memory is read beyond the length it gave. 0, WSAEFAULT or WSAEAFNOSUPPORT.
[[nodiscard]] int ReadAddress(const sockaddr* address, int length, ::sockaddr_in& result) noexcept
{
    if (address == nullptr || length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return WSAEFAULT;
    winsock::sockaddr_in given {};
    std::memcpy(&given, address, sizeof given);
    if (given.sin_family != AF_INET)
        return WSAEAFNOSUPPORT;
    result = ::sockaddr_in {};
    result.sin_family = AF_INET;
    result.sin_port = given.sin_port;
    result.sin_addr.S_un.S_addr = given.sin_addr.s_addr;
    return 0;
}

// The system's address into the caller's; with no address nothing is written.
[[nodiscard]] int WriteAddress(const ::sockaddr_in& address, sockaddr* result, int* length) noexcept
{
    if (result == nullptr)
        return 0;
    if (length == nullptr || *length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return WSAEFAULT;
    winsock::sockaddr_in written {};
    written.sin_family = AF_INET;
    written.sin_port = address.sin_port;
    written.sin_addr.s_addr = address.sin_addr.S_un.S_addr;
    std::memcpy(result, &written, sizeof written);
    *length = static_cast<int>(sizeof written);
    return 0;
}

// Errors of connect that say the call itself was wrong, not that the connection failed:
// these are answered at once and no FD_CONNECT follows.
[[nodiscard]] bool IsCallError(int error) noexcept
{
    switch (error) {
    case WSAEISCONN:
    case WSAEALREADY:
    case WSAEAFNOSUPPORT:
    case WSAEINVAL:
    case WSAEFAULT:
    case WSAENOTSOCK:
    case WSAEPROTOTYPE:
        return true;
    default:
        return false;
    }
}

[[nodiscard]] bool BufferIsValid(const char* buffer, int length) noexcept
{
    return length >= 0 && (buffer != nullptr || length == 0);
}

}

SOCKET socket(int family, int type, int protocol)
{
    if (!detail::RequireStarted())
        return INVALID_SOCKET;
    if (family != AF_INET) {
        (void)Fail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    // The layer speaks TCP only, as the socket component does.
    if (type != SOCK_STREAM) {
        (void)Fail(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (protocol != 0 && protocol != IPPROTO_TCP) {
        (void)Fail(WSAEPROTONOSUPPORT);
        return INVALID_SOCKET;
    }
    // Not inherited: a socket must not leak into the programs that the process starts.
    const detail::SystemSocket system =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (system == detail::kNoSystemSocket) {
        (void)FailWithSystemError();
        return INVALID_SOCKET;
    }
    const auto entry = detail::AddSocket(system);
    if (!entry) {
        (void)Fail(WSAEMFILE);
        return INVALID_SOCKET;
    }
    return entry->handle;
}

int bind(SOCKET s, const sockaddr* address, int length)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    ::sockaddr_in local {};
    if (const int error = ReadAddress(address, length, local); error != 0)
        return Fail(error);
    // Windows has no local broadcast address to bind a stream socket to (Linux has).
    if (local.sin_addr.S_un.S_addr == INADDR_NONE)
        return Fail(WSAEADDRNOTAVAIL);
    if (::bind(entry->system, reinterpret_cast<const ::sockaddr*>(&local), sizeof local) != 0)
        return FailWithSystemError();
    return 0;
}

int listen(SOCKET s, int backlog)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    if (::listen(entry->system, backlog < 0 ? 0 : backlog) == 0)
        return 0;
    // Windows says that a connected socket is connected; Wine passes on Linux's EINVAL.
    const int error = ::WSAGetLastError();
    ::sockaddr_in peer {};
    int peerLength = sizeof peer;
    if (error == WSAEINVAL && ::getpeername(entry->system, reinterpret_cast<::sockaddr*>(&peer), &peerLength) == 0)
        return Fail(WSAEISCONN);
    return Fail(error);
}

int connect(SOCKET s, const sockaddr* address, int length)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    ::sockaddr_in remote {};
    if (const int error = ReadAddress(address, length, remote); error != 0)
        return Fail(error);
    // Windows has no peer at 0.0.0.0 nor at port 0 and fails such a connect at once; under
    // Wine, Linux would take 0.0.0.0 for this computer and connect there.
    int error = 0;
    if (remote.sin_addr.S_un.S_addr == INADDR_ANY || remote.sin_port == 0)
        error = WSAEADDRNOTAVAIL;
    else if (::connect(entry->system, reinterpret_cast<const ::sockaddr*>(&remote), sizeof remote) != 0)
        error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        return Fail(error);
    // Settled at once: the caller has its answer, and FD_CONNECT brings it too, as it does for
    // a connection that takes its time.
    if (error == 0 || !IsCallError(error))
        detail::PostEvent(*entry, FD_CONNECT, error);
    return error == 0 ? 0 : Fail(error);
}

SOCKET accept(SOCKET s, sockaddr* address, int* length)
{
    const auto listener = detail::FindSocket(s);
    if (!listener)
        return INVALID_SOCKET;
    if (address != nullptr && (length == nullptr || *length < static_cast<int>(sizeof(winsock::sockaddr_in)))) {
        (void)Fail(WSAEFAULT);
        return INVALID_SOCKET;
    }
    ::sockaddr_in peer {};
    int peerLength = sizeof peer;
    const detail::SystemSocket system = ::accept(listener->system, reinterpret_cast<::sockaddr*>(&peer), &peerLength);
    if (system == detail::kNoSystemSocket) {
        (void)FailSystemCall(*listener);
        return INVALID_SOCKET;
    }
    (void)SetHandleInformation(reinterpret_cast<::HANDLE>(system), HANDLE_FLAG_INHERIT, 0);
    const auto entry = detail::AddSocket(system);
    if (!entry) {
        (void)Fail(WSAEMFILE);
        return INVALID_SOCKET;
    }
    // The system gives the new socket the listening socket's selection, and notifies it under
    // the listening socket's number until it is selected itself.
    {
        std::lock_guard lock(listener->mutex);
        std::lock_guard entryLock(entry->mutex);
        entry->selection = listener->selection;
        // The system hands the listening socket's options on; those the layer keeps, it does.
        entry->options = listener->options;
        entry->nonBlocking = listener->nonBlocking;
    }
    detail::AddNotificationKey(entry, listener->number);
    (void)WriteAddress(peer, address, length);
    return entry->handle;
}

int recv(SOCKET s, char* buffer, int length, int flags)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    if (!BufferIsValid(buffer, length))
        return Fail(WSAEFAULT);
    // Winsock 1.1's flags only: Wine passes others on to Linux, which may wait for them.
    if ((flags & ~(MSG_OOB | MSG_PEEK | MSG_DONTROUTE)) != 0)
        return Fail(WSAEOPNOTSUPP);
    const int received = ::recv(entry->system, buffer, length, flags);
    if (received == SOCKET_ERROR)
        return FailSystemCall(*entry);
    // The end of the stream that a close of the socket itself brought is that close.
    if (received == 0 && length > 0 && ClosedMeanwhile(*entry))
        return Fail(WSAEINTR);
    if ((flags & MSG_PEEK) == 0)
        detail::AfterReceive(*entry);
    return received;
}

int send(SOCKET s, const char* buffer, int length, int flags)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    if (!BufferIsValid(buffer, length))
        return Fail(WSAEFAULT);
    if ((flags & ~(MSG_OOB | MSG_DONTROUTE)) != 0)
        return Fail(WSAEOPNOTSUPP);
    const int sent = ::send(entry->system, buffer, length, flags);
    return sent == SOCKET_ERROR ? FailSystemCall(*entry) : sent;
}

int shutdown(SOCKET s, int how)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    return ::shutdown(entry->system, how) != 0 ? FailWithSystemError() : 0;
}

int closesocket(SOCKET s)
{
    if (!detail::RequireStarted())
        return SOCKET_ERROR;
    return detail::CloseSocket(s) ? 0 : Fail(WSAENOTSOCK);
}

int getsockname(SOCKET s, sockaddr* address, int* length)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    ::sockaddr_in local {};
    int localLength = sizeof local;
    if (::getsockname(entry->system, reinterpret_cast<::sockaddr*>(&local), &localLength) != 0)
        return FailWithSystemError();
    if (const int error = WriteAddress(local, address, length); error != 0)
        return Fail(error);
    return 0;
}

int getpeername(SOCKET s, sockaddr* address, int* length)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    ::sockaddr_in peer {};
    int peerLength = sizeof peer;
    if (::getpeername(entry->system, reinterpret_cast<::sockaddr*>(&peer), &peerLength) != 0)
        return FailWithSystemError();
    if (const int error = WriteAddress(peer, address, length); error != 0)
        return Fail(error);
    return 0;
}

int WSAAsyncSelect(SOCKET s, win32::HWND window, win32::UINT message, long events)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    events &= kAllEvents;
    if (events != 0 && !win32::IsWindow(window))
        return Fail(WSAEINVAL);
    {
        std::lock_guard lock(entry->mutex);
        const win32::HWND systemTarget = events != 0 ? window : entry->selection.window;
        // The system posts under the socket's own number; the layer turns it into `message`.
        if (::WSAAsyncSelect(entry->system, win32::detail::SystemWindow(systemTarget), entry->number, events) != 0)
            return FailWithSystemError();
        entry->selection = detail::Selection { window, message, events };
        entry->nonBlocking = true;
    }
    // Selecting again enables FD_READ afresh, and Winsock posts it at once for bytes that are
    // waiting already; Wine posts nothing until more come, which would leave a reader that
    // paused (and selected again to go on) waiting for ever. A second FD_READ on Windows finds
    // the bytes taken or a recv that would block, which a reader must take in its stride.
    if ((events & FD_READ) != 0 && detail::DataWaiting(entry->system))
        detail::PostEvent(*entry, FD_READ, 0);
    return 0;
}

}

}  // namespace pondmark
