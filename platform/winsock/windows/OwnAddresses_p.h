#pragma once

// This computer's own IPv4 addresses on Windows, in the order that puts first the address a
// user means by "my address", the rule of the Linux layer (LocalAddresses_p.h): the adapter of
// the default route, then the other adapters that are up (hardware before virtual, private
// before public, lower index first), link-local ones last, loopback only when nothing else is.
// The system answers gethostbyname for its own name with its adapters' addresses in an order
// of its own (by binding order and metric), which need not start with the default route's.

#include <cstdint>
#include <string>
#include <vector>

namespace pondmark {

namespace winsock::detail {

struct AdapterAddress {
    unsigned index { 0 };         // the interface index
    bool up { false };
    bool loopback { false };
    bool virtualAdapter { false };  // a tunnel, PPP, or a virtual machine's or container's switch
    std::uint32_t address { 0 };  // network byte order
};

// The order itself, on a given list and the index of the default route's interface (0: none).
// Only the addresses of `answered` (the system's answer, network byte order) are kept, each
// once; one that no adapter has keeps its place after those that adapters have.
[[nodiscard]] std::vector<std::uint32_t> OrderOwnAddresses(const std::vector<std::uint32_t>& answered,
                                                           std::vector<AdapterAddress> adapters,
                                                           unsigned defaultRouteInterface);

// The system's adapters (GetAdaptersAddresses) and the interface that its routing table sends
// the default route through (GetBestInterface for 0.0.0.0; no packet is sent).
[[nodiscard]] std::vector<AdapterAddress> ReadAdapterAddresses();
[[nodiscard]] unsigned ReadDefaultRouteInterface();

// Adapters by their description, where the type does not tell: Hyper-V's, VirtualBox's,
// VMware's switches and TAP drivers are Ethernet to the system.
[[nodiscard]] bool IsVirtualAdapterName(const std::wstring& description) noexcept;

}

}  // namespace pondmark
