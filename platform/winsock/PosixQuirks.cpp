#include "platform/winsock/PosixQuirks_p.h"

#include "platform/winsock/Winsock.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace pondmark {

namespace winsock::detail {

int WinsockErrorFromErrno(int error) noexcept
{
    switch (error) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAENOTSOCK;
    case EPERM:  // a firewall rule or a privileged port: Winsock calls both "access denied"
    case EACCES:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    // A non-blocking connect under way: Winsock says "would block" and reports the outcome
    // with FD_CONNECT.
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    // The peer has gone while we were still writing; Winsock reports the reset it met.
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return WSAEHOSTUNREACH;
    default:
        // A code with no Winsock counterpart still has to read as a failure.
        return WSAEINVAL;
    }
}

int SendFlags(int winsockFlags) noexcept
{
    return winsockFlags | MSG_NOSIGNAL;
}

int ReceiveFlags(int winsockFlags) noexcept
{
    constexpr int known = winsock::MSG_OOB | winsock::MSG_PEEK | winsock::MSG_DONTROUTE;
    static_assert(winsock::MSG_OOB == ::MSG_OOB && winsock::MSG_PEEK == ::MSG_PEEK
                  && winsock::MSG_DONTROUTE == ::MSG_DONTROUTE);
    if ((winsockFlags & ~known) != 0)
        return -1;
    return winsockFlags;
}

int SocketTypeFlags() noexcept
{
    return SOCK_CLOEXEC;
}

namespace {

bool SetAddressReuse(int fd, bool on) noexcept
{
    const int value = on ? 1 : 0;
    return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0;
}

int Bind(int fd, const ::sockaddr_in& local) noexcept
{
    return ::bind(fd, reinterpret_cast<const ::sockaddr*>(&local), sizeof local) == 0 ? 0 : errno;
}

}

int BindOverClosingConnections(int fd, const ::sockaddr_in& local) noexcept
{
    const int error = Bind(fd, local);
    if (error != EADDRINUSE)
        return error;
    if (!SetAddressReuse(fd, true))
        return errno;
    const int retried = Bind(fd, local);
    // NOTE: Off again at once, as Linux lets two sockets that both have it share a port until
    // one of them listens: without it, this socket holds its port against the next such bind.
    (void)SetAddressReuse(fd, false);
    return retried;
}

bool LetAcceptedConnectionsBeBoundOver(int fd) noexcept
{
    return SetAddressReuse(fd, true);
}

void StopCloseFromWaiting(int fd) noexcept
{
    const ::linger off { 0, 0 };
    (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
}

bool MakeNonBlocking(int fd) noexcept
{
    // One call, where reading the flags and writing them back would be two.
    int on = 1;
    return ::ioctl(fd, FIONBIO, &on) == 0;
}

int PendingSocketError(int fd) noexcept
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

ReadSideState PeekReadSide(int fd) noexcept
{
    char byte = 0;
    const auto received = RetryOnInterrupt([&] { return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT); });
    if (received > 0)
        return { ReadSide::Data, 0 };
    if (received == 0)
        return { ReadSide::EndOfStream, 0 };
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return { ReadSide::Nothing, 0 };
    return { ReadSide::Error, errno };
}

}

}  // namespace pondmark
