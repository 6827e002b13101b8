#pragma once

// This computer's own IPv4 addresses, in the order that puts first the address a user means
// by "my address": the interface of the default route, then the other interfaces that are up
// (hardware before virtual, private before public, lower index first), link-local ones last,
// and the loopback address only when there is nothing else.

#include "platform/Export.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pondmark {

namespace winsock::detail {

struct InterfaceAddress {
    std::string name;          // the interface, without an address label (":1")
    unsigned index { 0 };
    bool up { false };
    bool loopback { false };
    bool pointToPoint { false };
    std::uint32_t address { 0 };  // network byte order
};

// The ordering itself, on a given list and the name of the default route's interface ("" when
// there is none). Never empty: with nothing else it is 127.0.0.1. Each address once.
[[nodiscard]] PONDMARK_TEST_EXPORT std::vector<std::uint32_t> OrderLocalAddresses(
    std::vector<InterfaceAddress> addresses, std::string_view defaultRouteInterface);

// Tun, WireGuard, PPP and other point-to-point links, and the bridges and cables of
// containers and virtual machines, by their names.
[[nodiscard]] bool IsVirtualInterface(std::string_view name, bool pointToPoint) noexcept;

// The calling thread's network namespace: its IPv4 interface addresses (getifaddrs, which asks
// the kernel by netlink) and the interface of its lowest-metric default route (read from the
// kernel's routing table; no packet is sent).
[[nodiscard]] std::vector<InterfaceAddress> ReadInterfaceAddresses();
[[nodiscard]] std::string ReadDefaultRouteInterface();

// Both together: what gethostbyname answers for this computer's own name.
[[nodiscard]] std::vector<std::uint32_t> LocalAddresses();

}

}  // namespace pondmark
