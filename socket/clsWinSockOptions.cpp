// NoDelay and KeepAlive: extensions beyond the component's base interface, for programs that
// exchange small requests and replies (where Nagle's algorithm and the peer's delayed
// acknowledgement would hold each request back by tens of milliseconds) or keep idle
// connections open.

#include "socket/clsWinSock.h"

#include "platform/runtime/Variant.h"
#include "platform/winsock/Winsock.h"
#include "socket/clsWinSock_p.h"

#include <cstdint>
#include <mutex>

namespace pondmark::detail {

namespace {

[[nodiscard]] bool SetFlag(winsock::SOCKET handle, int level, int name, bool on) noexcept
{
    const int value = on ? 1 : 0;
    return winsock::setsockopt(handle, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

[[nodiscard]] constexpr runtime::Boolean AsBoolean(bool on) noexcept
{
    return on ? runtime::True : runtime::False;
}

}

runtime::Boolean clsWinSockPrivate::NoDelay() const
{
    const std::lock_guard lock(m_optionsMutex);
    return AsBoolean(m_options.noDelay);
}

void clsWinSockPrivate::NoDelay(runtime::Boolean booNewValue)
{
    WriteSocketOption(&SocketOptions::noDelay, winsock::IPPROTO_TCP, winsock::TCP_NODELAY, booNewValue);
}

runtime::Boolean clsWinSockPrivate::KeepAlive() const
{
    const std::lock_guard lock(m_optionsMutex);
    return AsBoolean(m_options.keepAlive);
}

void clsWinSockPrivate::KeepAlive(runtime::Boolean booNewValue)
{
    WriteSocketOption(&SocketOptions::keepAlive, winsock::SOL_SOCKET, winsock::SO_KEEPALIVE, booNewValue);
}

void clsWinSockPrivate::WriteSocketOption(bool SocketOptions::* setting, int level, int name, runtime::Boolean booNewValue)
{
    const bool on = booNewValue != 0;
    int error = 0;
    {
        const std::lock_guard lock(m_optionsMutex);
        m_options.*setting = on;
        const winsock::SOCKET handle = m_SocketHandle.load();
        // A socket that DisConnect closed meanwhile, on another thread, is no failure of the
        // write: the setting waits for the next socket.
        if (handle != winsock::INVALID_SOCKET && !SetFlag(handle, level, name, on) && m_SocketHandle.load() == handle)
            error = winsock::WSAGetLastError();
    }
    // Reported once the lock is let go: a handler may write the property again.
    if (error != 0)
        RaiseSocketError(static_cast<std::int16_t>(error));
}

bool clsWinSockPrivate::ApplySocketOptions(winsock::SOCKET handle, bool adopted)
{
    const std::lock_guard lock(m_optionsMutex);
    // The system hands an accepted socket its listening socket's options, which may be
    // another component's settings; this component's own are what the adopted socket keeps.
    if ((adopted || m_options.noDelay) && !SetFlag(handle, winsock::IPPROTO_TCP, winsock::TCP_NODELAY, m_options.noDelay))
        return false;
    if ((adopted || m_options.keepAlive) && !SetFlag(handle, winsock::SOL_SOCKET, winsock::SO_KEEPALIVE, m_options.keepAlive))
        return false;
    return true;
}

}  // namespace pondmark::detail
