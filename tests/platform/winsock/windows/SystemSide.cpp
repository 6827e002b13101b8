#include "tests/platform/winsock/SystemSide.h"

#include "platform/winsock/windows/Sockets_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

#include <gtest/gtest.h>

#include <utility>

namespace pondmark {

namespace winsocktest {

namespace {

std::pair<int, int> SystemName(SystemOption option)
{
    switch (option) {
    case SystemOption::KeepAlive:
        return { SOL_SOCKET, SO_KEEPALIVE };
    case SystemOption::NoDelay:
        return { IPPROTO_TCP, TCP_NODELAY };
    case SystemOption::OobInline:
        return { SOL_SOCKET, SO_OOBINLINE };
    case SystemOption::DontRoute:
        return { SOL_SOCKET, SO_DONTROUTE };
    case SystemOption::SendBuffer:
        return { SOL_SOCKET, SO_SNDBUF };
    case SystemOption::ReceiveBuffer:
        return { SOL_SOCKET, SO_RCVBUF };
    case SystemOption::ReuseAddress:
        return { SOL_SOCKET, SO_REUSEADDR };
    }
    return { -1, -1 };
}

winsock::detail::SystemSocket SystemSocketOf(winsock::SOCKET s)
{
    const auto entry = winsock::detail::FindSocket(s);
    EXPECT_TRUE(entry) << "no socket " << s;
    return entry ? entry->system : winsock::detail::kNoSystemSocket;
}

}

int SystemOptionOf(winsock::SOCKET s, SystemOption option)
{
    const auto [level, name] = SystemName(option);
    int value = 0;
    int length = sizeof value;
    const bool read = ::getsockopt(SystemSocketOf(s), level, name, reinterpret_cast<char*>(&value), &length) == 0;
    EXPECT_TRUE(read) << "the system's getsockopt failed: " << ::WSAGetLastError();
    // Windows writes some BOOL options as one byte.
    if (length == 1)
        value &= 0xFF;
    return read ? value : -1;
}

SystemLinger SystemLingerOf(winsock::SOCKET s)
{
    ::linger value {};
    int length = sizeof value;
    const bool read = ::getsockopt(SystemSocketOf(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&value), &length) == 0;
    EXPECT_TRUE(read) << "the system's getsockopt failed: " << ::WSAGetLastError();
    return read ? SystemLinger { value.l_onoff, value.l_linger } : SystemLinger {};
}

int SystemBufferSizeFor(int size)
{
    // Windows keeps the size it is given.
    return size;
}

}

}  // namespace pondmark
