/*
 * Reads a layer socket's options straight from the operating system, past the layer. The handle is
 * looked up in the layer's socket table to get its descriptor, the option is translated into the
 * system's level and name, and the system's getsockopt is called on them. Failures are recorded as
 * test failures and give -1 values, so a test carries on.
 */
#include "tests/platform/winsock/SystemSide.h"

#include "platform/winsock/SocketTable_p.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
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

// An unknown socket gives -1, on which the system's getsockopt then fails too, so the caller
// reports both.
int DescriptorOf(winsock::SOCKET s)
{
    const auto socket = winsock::detail::FindSocket(s);
    EXPECT_TRUE(socket) << "no socket " << s;
    return socket ? socket->Fd() : -1;
}

}

int SystemOptionOf(winsock::SOCKET s, SystemOption option)
{
    const auto [level, name] = SystemName(option);
    int value = -1;
    socklen_t length = sizeof value;
    const bool read = ::getsockopt(DescriptorOf(s), level, name, &value, &length) == 0;
    EXPECT_TRUE(read) << "the system's getsockopt failed: errno " << errno;
    return read ? value : -1;
}

SystemLinger SystemLingerOf(winsock::SOCKET s)
{
    ::linger value {};
    socklen_t length = sizeof value;
    const bool read = ::getsockopt(DescriptorOf(s), SOL_SOCKET, SO_LINGER, &value, &length) == 0;
    EXPECT_TRUE(read) << "the system's getsockopt failed: errno " << errno;
    // On failure both fields are -1, which cannot be mistaken for lingering switched off with a
    // timeout of 0.
    return read ? SystemLinger { value.l_onoff, value.l_linger } : SystemLinger {};
}

int SystemBufferSizeFor(int size)
{
    // Linux keeps twice the size, for its own bookkeeping.
    return 2 * size;
}

}

}  // namespace pondmark
