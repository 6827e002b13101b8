#pragma once

// The POSIX address of 127.0.0.1 at a port, for the plain peers of tests and benchmarks. Not
// part of TestSupport.h: <netinet/in.h> defines macros that clash with the Winsock layer's
// names.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>

namespace pondmark {

namespace testsupport {

// 127.0.0.1 at `port` (host byte order).
[[nodiscard]] inline sockaddr_in LoopbackAddress(std::uint16_t port) noexcept
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}

}  // namespace pondmark
