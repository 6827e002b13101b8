#pragma once

// The 16-byte IPv4 socket address that bind and connect are given, built afresh for each call.

#include "platform/winsock/Winsock.h"

#include <cstdint>

namespace pondmark::detail {

// `port` is used by its low 16 bits; `address` is in network byte order.
[[nodiscard]] inline winsock::sockaddr_in MakeSocketAddress(std::int32_t port, winsock::u_long address) noexcept
{
    winsock::sockaddr_in socketAddress { };
    socketAddress.sin_family = winsock::AF_INET;
    // Parenthesised: where a C library header is seen too, htons may be a macro.
    socketAddress.sin_port = (winsock::htons)(static_cast<winsock::u_short>(static_cast<std::uint32_t>(port) & 0xFFFF));
    socketAddress.sin_addr.s_addr = address;
    return socketAddress;
}

}  // namespace pondmark::detail
