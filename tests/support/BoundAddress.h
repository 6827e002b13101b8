#pragma once

// Where a socket of the Winsock layer is bound, read back through the layer itself.

#include "platform/winsock/Winsock.h"

#include <cstdint>

namespace pondmark {

namespace testsupport {

struct BoundAddress {
    std::uint32_t address { 0 };  // network byte order
    std::uint16_t port { 0 };     // host byte order
};
// Zero for both when the socket is not bound.
[[nodiscard]] BoundAddress BoundAddressOf(winsock::SOCKET socket);
[[nodiscard]] std::uint16_t BoundPortOf(winsock::SOCKET socket);

}

}  // namespace pondmark
