// setsockopt and getsockopt on Windows: Winsock's options are the system's own, passed on
// under the same numbers, with the layer's answers where the contract of Winsock.h asks more
// than the system gives (and where Wine, which is Linux underneath, would answer otherwise).

#include "platform/winsock/SocketOptions_p.h"

#include "platform/winsock/Startup_p.h"
#include "platform/winsock/windows/Sockets_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

namespace pondmark {

namespace winsock {

namespace {

using detail::Fail;

// How an option's value is read and written.
enum class Kind {
    Flag,        // a BOOL that is the system's own option of the same number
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
    bool detail::LayerOptions::* layerFlag { nullptr };
};

// The options of a stream socket that the layer answers; the others are WSAENOPROTOOPT, as on
// Linux: SO_BROADCAST (datagram sockets only) and SO_ERROR (reading the pending error would take
// it from the FD_CONNECT or FD_CLOSE that must report it).
constexpr Option kOptions[] = {
    // Kept by the layer on both platforms, so that it reads back alike.
    { .winsock = detail::kDebug, .kind = Kind::LayerFlag, .layerFlag = &detail::LayerOptions::debug },
    { .winsock = detail::kAcceptConn, .kind = Kind::Flag, .settable = false },
    // Windows' own SO_REUSEADDR would let a bind take a port from a live listener. A socket
    // binds to a port whose connections are still closing without it, so it is kept, and does
    // nothing.
    { .winsock = detail::kReuseAddress, .kind = Kind::LayerFlag, .layerFlag = &detail::LayerOptions::reuseAddress },
    { .winsock = detail::kKeepAlive, .kind = Kind::Flag },
    { .winsock = detail::kDontRoute, .kind = Kind::Flag },
    { .winsock = detail::kLinger, .kind = Kind::Linger },
    { .winsock = detail::kOobInline, .kind = Kind::Flag },
    { .winsock = detail::kDontLinger, .kind = Kind::DontLinger },
    { .winsock = detail::kSendBuffer, .kind = Kind::BufferSize },
    { .winsock = detail::kReceiveBuffer, .kind = Kind::BufferSize },
    { .winsock = detail::kType, .kind = Kind::Type, .settable = false },
    { .winsock = detail::kNoDelay, .kind = Kind::Flag },
};

// The option; null, with the last error set, for a level or an option that the layer does not
// answer on a stream socket.
const Option* FindOption(int level, int name) noexcept
{
    if (level != detail::kSocketLevel && level != detail::kTcpLevel) {
        (void)Fail(WSAEINVAL);
        return nullptr;
    }
    const detail::OptionName wanted { level, name };
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const Option& option) { return option.winsock == wanted; });
    if (found == std::end(kOptions)) {
        (void)Fail(WSAENOPROTOOPT);
        return nullptr;
    }
    return &*found;
}

[[nodiscard]] constexpr int ValueSize(Kind kind) noexcept
{
    return kind == Kind::Linger ? static_cast<int>(sizeof(linger)) : static_cast<int>(sizeof(int));
}

// The system's value as an int: Windows writes some BOOL options as a single byte.
int SystemInt(const detail::SocketEntry& entry, const detail::OptionName& name, int& value) noexcept
{
    value = 0;
    int length = sizeof value;
    if (::getsockopt(entry.system, name.level, name.name, reinterpret_cast<char*>(&value), &length) != 0)
        return ::WSAGetLastError();
    if (length == 1)
        value = static_cast<unsigned char>(value & 0xFF);
    return 0;
}

int SetSystemInt(const detail::SocketEntry& entry, const detail::OptionName& name, int value) noexcept
{
    if (::setsockopt(entry.system, name.level, name.name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        return ::WSAGetLastError();
    return 0;
}

int SystemLinger(const detail::SocketEntry& entry, ::linger& value) noexcept
{
    int length = sizeof value;
    if (::getsockopt(entry.system, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&value), &length) != 0)
        return ::WSAGetLastError();
    return 0;
}

int SetSystemLinger(detail::SocketEntry& entry, const ::linger& value) noexcept
{
    // Lingering turned off keeps the timeout given with it; Wine (Linux underneath) would keep
    // the old one: the timeout goes in first.
    if (value.l_onoff == 0) {
        const ::linger timeoutFirst { 1, value.l_linger };
        if (::setsockopt(entry.system, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&timeoutFirst),
                         sizeof timeoutFirst) != 0)
            return ::WSAGetLastError();
    }
    if (::setsockopt(entry.system, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        return ::WSAGetLastError();
    entry.options.lingerWaits = value.l_onoff != 0 && value.l_linger > 0;
    return 0;
}

// With the entry's lock held: 0 or the Winsock code of the failure.
int SetOption(detail::SocketEntry& entry, const Option& option, const char* optval) noexcept
{
    if (option.kind == Kind::Linger) {
        linger given {};
        std::memcpy(&given, optval, sizeof given);
        return SetSystemLinger(entry, ::linger { static_cast<u_short>(given.l_onoff != 0 ? 1 : 0), given.l_linger });
    }
    int given = 0;
    std::memcpy(&given, optval, sizeof given);
    switch (option.kind) {
    case Kind::Flag:
        return SetSystemInt(entry, option.winsock, given != 0 ? 1 : 0);
    case Kind::LayerFlag:
        entry.options.*option.layerFlag = given != 0;
        return 0;
    case Kind::BufferSize:
        return given < 0 ? WSAEINVAL : SetSystemInt(entry, option.winsock, given);
    case Kind::DontLinger: {
        ::linger now {};
        if (const int error = SystemLinger(entry, now); error != 0)
            return error;
        now.l_onoff = given != 0 ? 0 : 1;
        return SetSystemLinger(entry, now);
    }
    case Kind::Linger:
    case Kind::Type:
        break;
    }
    return WSAENOPROTOOPT;
}

// With the entry's lock held: 0 or the Winsock code of the failure.
int GetOption(const detail::SocketEntry& entry, const Option& option, char* optval) noexcept
{
    if (option.kind == Kind::Linger) {
        ::linger now {};
        if (const int error = SystemLinger(entry, now); error != 0)
            return error;
        const linger value { static_cast<u_short>(now.l_onoff != 0 ? 1 : 0), now.l_linger };
        std::memcpy(optval, &value, sizeof value);
        return 0;
    }
    int value = 0;
    int error = 0;
    switch (option.kind) {
    case Kind::Flag:
        error = SystemInt(entry, option.winsock, value);
        value = value != 0 ? 1 : 0;
        break;
    case Kind::LayerFlag:
        value = entry.options.*option.layerFlag ? 1 : 0;
        break;
    case Kind::BufferSize:
        error = SystemInt(entry, option.winsock, value);
        break;
    case Kind::DontLinger: {
        ::linger now {};
        error = SystemLinger(entry, now);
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
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    const Option* option = FindOption(level, optname);
    if (option == nullptr)
        return SOCKET_ERROR;
    // What can only be read is no option to setsockopt.
    if (!option->settable)
        return Fail(WSAENOPROTOOPT);
    if (optval == nullptr || optlen < ValueSize(option->kind))
        return Fail(WSAEFAULT);
    const std::lock_guard lock(entry->mutex);
    if (entry->closed)
        return Fail(WSAENOTSOCK);
    if (const int error = SetOption(*entry, *option, optval); error != 0)
        return Fail(error);
    return 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    const Option* option = FindOption(level, optname);
    if (option == nullptr)
        return SOCKET_ERROR;
    const int size = ValueSize(option->kind);
    if (optval == nullptr || optlen == nullptr || *optlen < size)
        return Fail(WSAEFAULT);
    const std::lock_guard lock(entry->mutex);
    if (entry->closed)
        return Fail(WSAENOTSOCK);
    if (const int error = GetOption(*entry, *option, optval); error != 0)
        return Fail(error);
    *optlen = size;
    return 0;
}

}

}  // namespace pondmark
