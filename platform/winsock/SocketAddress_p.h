#pragma once

// Winsock's 16-byte sockaddr_in to and from the system's. The layouts agree on Linux, but the
// fields are copied one by one, so that nothing rests on that and no caller's memory is read
// or written beyond the length it gave.

#include "platform/winsock/Winsock.h"

#include <netinet/in.h>

namespace pondmark {

namespace winsock::detail {

// 0, or WSAEFAULT (no address, or shorter than 16 bytes) or WSAEAFNOSUPPORT (not IPv4).
[[nodiscard]] int ReadAddress(const sockaddr* address, int length, ::sockaddr_in& result) noexcept;
// Writes the address and sets *length to 16; 0, or WSAEFAULT when *length is under 16.
// With no address (null), nothing is written and 0 is returned.
[[nodiscard]] int WriteAddress(const ::sockaddr_in& address, sockaddr* result, int* length) noexcept;

}

}  // namespace pondmark
