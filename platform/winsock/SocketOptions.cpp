// setsockopt and getsockopt: Winsock's options on the system's, through the one table below.

#include "platform/winsock/SocketOptions_p.h"

#include "platform/winsock/PosixQuirks_p.h"
#include "platform/winsock/Socket_p.h"
#include "platform/winsock/SocketTable_p.h"
#include "platform/winsock/Startup_p.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace pondmark {

namespace winsock {

namespace {

using detail::Fail;

// How an option's value is read and written.
enum class Kind {
    Flag,        // a BOOL that is the system's own flag of the same meaning
    LayerFlag,   // a BOOL that the layer keeps itself
    BufferSize,  // an int: a size in bytes
    Linger,      // a linger
    DontLinger,  // a BOOL: SO_LINGER's l_onoff, turned round
    Type,        // an int: the socket's type
};

struct Option {
    detail::OptionName winsock;
    Kind kind;
    bool settable { true };
    int systemLevel { 0 };
    int systemName { 0 };
    bool detail::LayerOptions::* layerFlag { nullptr };
};

// Winsock's options for a stream socket, and the system's that each is. Winsock 1.1's others
// are left out, and so answer WSAENOPROTOOPT: SO_BROADCAST (datagram sockets only, as Winsock
// says of a stream socket) and SO_ERROR (reading the system's pending error takes it, and the
// layer's notifications need it to tell FD_CONNECT's outcome and FD_CLOSE's reset).
constexpr Option kOptions[] = {
    // Linux lets only a privileged process turn it on (and records nothing with it for TCP);
    // Winsock takes it from anyone.
    { .winsock = detail::kDebug, .kind = Kind::LayerFlag, .layerFlag = &detail::LayerOptions::debug },
    { .winsock = detail::kAcceptConn, .kind = Kind::Flag, .settable = false, .systemLevel = SOL_SOCKET,
      .systemName = SO_ACCEPTCONN },
    // The system's SO_REUSEADDR is bind's own (PosixQuirks_p.h). Winsock's would let a bind
    // share a port with a live socket, which Linux gives no listener: it is kept, and does nothing.
    { .winsock = detail::kReuseAddress, .kind = Kind::LayerFlag, .layerFlag = &detail::LayerOptions::reuseAddress },
    { .winsock = detail::kKeepAlive, .kind = Kind::Flag, .systemLevel = SOL_SOCKET, .systemName = SO_KEEPALIVE },
    { .winsock = detail::kDontRoute, .kind = Kind::Flag, .systemLevel = SOL_SOCKET, .systemName = SO_DONTROUTE },
    // Two u_shorts in Winsock, two ints in Linux.
    { .winsock = detail::kLinger, .kind = Kind::Linger, .systemLevel = SOL_SOCKET, .systemName = SO_LINGER },
    { .winsock = detail::kOobInline, .kind = Kind::Flag, .systemLevel = SOL_SOCKET, .systemName = SO_OOBINLINE },
    { .winsock = detail::kDontLinger, .kind = Kind::DontLinger, .systemLevel = SOL_SOCKET, .systemName = SO_LINGER },
    // Linux doubles the size it is given, for its own bookkeeping, and reports the doubled
    // size; Winsock reports the size that was set.
    { .winsock = detail::kSendBuffer, .kind = Kind::BufferSize, .systemLevel = SOL_SOCKET, .systemName = SO_SNDBUF },
    { .winsock = detail::kReceiveBuffer, .kind = Kind::BufferSize, .systemLevel = SOL_SOCKET, .systemName = SO_RCVBUF },
    // The layer makes stream sockets only.
    { .winsock = detail::kType, .kind = Kind::Type, .settable = false },
    { .winsock = detail::kNoDelay, .kind = Kind::Flag, .systemLevel = ::IPPROTO_TCP, .systemName = TCP_NODELAY },
};

// The option; null, with the last error set, for a level or an option that Winsock does not
// know on a stream socket.
const Option* FindOption(int level, int name) noexcept
{
    if (level != detail::kSocketLevel && level != detail::kTcpLevel) {
        Fail(WSAEINVAL);
        return nullptr;
    }
    const detail::OptionName wanted { level, name };
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const Option& option) { return option.winsock == wanted; });
    if (found == std::end(kOptions)) {
        Fail(WSAENOPROTOOPT);
        return nullptr;
    }
    return &*found;
}

[[nodiscard]] constexpr int ValueSize(Kind kind) noexcept
{
    return kind == Kind::Linger ? static_cast<int>(sizeof(linger)) : static_cast<int>(sizeof(int));
}

// The system's calls on the socket's descriptor: 0 or Winsock's code for errno.
int SystemInt(const detail::Socket& socket, const Option& option, int& value) noexcept
{
    socklen_t length = sizeof value;
    if (::getsockopt(socket.Fd(), option.systemLevel, option.systemName, &value, &length) != 0)
        return detail::WinsockErrorFromErrno(errno);
    return 0;
}

int SetSystemInt(const detail::Socket& socket, const Option& option, int value) noexcept
{
    if (::setsockopt(socket.Fd(), option.systemLevel, option.systemName, &value, sizeof value) != 0)
        return detail::WinsockErrorFromErrno(errno);
    return 0;
}

int SystemLinger(const detail::Socket& socket, ::linger& value) noexcept
{
    socklen_t length = sizeof value;
    if (::getsockopt(socket.Fd(), SOL_SOCKET, SO_LINGER, &value, &length) != 0)
        return detail::WinsockErrorFromErrno(errno);
    return 0;
}

int SetSystemLinger(detail::Socket& socket, const ::linger& value) noexcept
{
    // Linux keeps its old timeout when lingering is turned off, where Winsock keeps the one
    // given: the timeout goes in first.
    if (value.l_onoff == 0) {
        const ::linger timeoutFirst { 1, value.l_linger };
        if (::setsockopt(socket.Fd(), SOL_SOCKET, SO_LINGER, &timeoutFirst, sizeof timeoutFirst) != 0)
            return detail::WinsockErrorFromErrno(errno);
    }
    if (::setsockopt(socket.Fd(), SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
        return detail::WinsockErrorFromErrno(errno);
    socket.options.lingerWaits = value.l_onoff != 0 && value.l_linger > 0;
    return 0;
}

// With the socket's lock held: 0 or the Winsock code of the failure.
int SetOption(detail::Socket& socket, const Option& option, const char* optval) noexcept
{
    if (option.kind == Kind::Linger) {
        linger given {};
        std::memcpy(&given, optval, sizeof given);
        return SetSystemLinger(socket, ::linger { given.l_onoff != 0 ? 1 : 0, given.l_linger });
    }
    int given = 0;
    std::memcpy(&given, optval, sizeof given);
    switch (option.kind) {
    case Kind::Flag:
        return SetSystemInt(socket, option, given != 0 ? 1 : 0);
    case Kind::LayerFlag:
        socket.options.*option.layerFlag = given != 0;
        return 0;
    case Kind::BufferSize:
        return given < 0 ? WSAEINVAL : SetSystemInt(socket, option, given);
    case Kind::DontLinger: {
        ::linger now {};
        if (const int error = SystemLinger(socket, now); error != 0)
            return error;
        now.l_onoff = given != 0 ? 0 : 1;
        return SetSystemLinger(socket, now);
    }
    case Kind::Linger:
    case Kind::Type:
        break;
    }
    return WSAENOPROTOOPT;
}

// With the socket's lock held: 0 or the Winsock code of the failure.
int GetOption(const detail::Socket& socket, const Option& option, char* optval) noexcept
{
    if (option.kind == Kind::Linger) {
        ::linger now {};
        if (const int error = SystemLinger(socket, now); error != 0)
            return error;
        const linger value { static_cast<u_short>(now.l_onoff != 0 ? 1 : 0),
                             static_cast<u_short>(std::clamp(now.l_linger, 0, 0xFFFF)) };
        std::memcpy(optval, &value, sizeof value);
        return 0;
    }
    int value = 0;
    int error = 0;
    switch (option.kind) {
    case Kind::Flag:
        error = SystemInt(socket, option, value);
        value = value != 0 ? 1 : 0;
        break;
    case Kind::LayerFlag:
        value = socket.options.*option.layerFlag ? 1 : 0;
        break;
    case Kind::BufferSize:
        error = SystemInt(socket, option, value);
        value /= 2;
        break;
    case Kind::DontLinger: {
        ::linger now {};
        error = SystemLinger(socket, now);
        value = now.l_onoff != 0 ? 0 : 1;
        break;
    }
    case Kind::Type:
        value = detail::kStreamType;
        break;
    case Kind::Linger:
        break;
    }
    if (error != 0)
        return error;
    std::memcpy(optval, &value, sizeof value);
    return 0;
}

}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    const Option* option = FindOption(level, optname);
    if (option == nullptr)
        return SOCKET_ERROR;
    // What can only be read is no option to setsockopt.
    if (!option->settable)
        return Fail(WSAENOPROTOOPT);
    if (optval == nullptr || optlen < ValueSize(option->kind))
        return Fail(WSAEFAULT);
    const std::lock_guard lock(socket->mutex);
    if (socket->closed)
        return Fail(WSAENOTSOCK);
    if (const int error = SetOption(*socket, *option, optval); error != 0)
        return Fail(error);
    return 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    const Option* option = FindOption(level, optname);
    if (option == nullptr)
        return SOCKET_ERROR;
    const int size = ValueSize(option->kind);
    if (optval == nullptr || optlen == nullptr || *optlen < size)
        return Fail(WSAEFAULT);
    const std::lock_guard lock(socket->mutex);
    if (socket->closed)
        return Fail(WSAENOTSOCK);
    if (const int error = GetOption(*socket, *option, optval); error != 0)
        return Fail(error);
    *optlen = size;
    return 0;
}

}

}  // namespace pondmark
