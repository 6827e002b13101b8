#pragma once

// The dotted text of an IPv4 address: its four bytes in memory order, each in decimal without
// leading zeros, joined by ".".

#include "platform/winsock/Winsock.h"

#include <array>
#include <cstdint>
#include <string>

namespace pondmark::detail {

[[nodiscard]] std::u16string DottedAddress(const std::array<std::uint8_t, 4>& bytes);
// For an address in network byte order, as inet_addr gives it and a sockaddr_in holds it.
[[nodiscard]] std::u16string DottedAddress(winsock::in_addr address);

}  // namespace pondmark::detail
