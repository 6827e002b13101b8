/*
 * Finds this computer's IPv4 addresses and ranks them. LocalAddresses passes the interfaces from
 * getifaddrs and the default route's interface from the routing table to OrderLocalAddresses,
 * which asks the system nothing itself and so gives the same order for the same input. A failed
 * read is not reported: it becomes an empty list or an empty name, and the ordering still answers,
 * at worst with 127.0.0.1. Addresses stay in network byte order throughout and are swapped only to
 * compare them with a block.
 */
#include "platform/winsock/LocalAddresses_p.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <tuple>

namespace pondmark {

namespace winsock::detail {

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // host byte order

std::uint32_t HostOrder(std::uint32_t networkOrder) noexcept
{
    return ntohl(networkOrder);
}

bool InBlock(std::uint32_t networkOrder, std::uint32_t block, int prefix) noexcept
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t { 0 } << (32 - prefix);
    return (HostOrder(networkOrder) & mask) == block;
}

bool IsPrivate(std::uint32_t address) noexcept
{
    return InBlock(address, 0x0A000000, 8) || InBlock(address, 0xAC100000, 12) || InBlock(address, 0xC0A80000, 16);
}

bool IsLinkLocal(std::uint32_t address) noexcept
{
    return InBlock(address, 0xA9FE0000, 16);
}

bool IsLoopback(const InterfaceAddress& entry) noexcept
{
    return entry.loopback || InBlock(entry.address, 0x7F000000, 8);
}

// The order of the enumerators is the sort order: the ranking compares them directly, so moving
// one changes which address comes first.
enum class Group { DefaultRoute, Other, LinkLocal, Loopback };

}

bool IsVirtualInterface(std::string_view name, bool pointToPoint) noexcept
{
    if (pointToPoint)
        return true;
    constexpr std::array<std::string_view, 9> prefixes { "docker", "br-", "virbr", "veth", "vboxnet",
                                                         "vmnet",  "tun", "wg",    "ppp" };
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::vector<std::uint32_t> OrderLocalAddresses(std::vector<InterfaceAddress> addresses,
                                               std::string_view defaultRouteInterface)
{
    std::erase_if(addresses, [](const InterfaceAddress& entry) { return !entry.up; });
    const auto groupOf = [&](const InterfaceAddress& entry) {
        // Loopback and link-local are tested before the default route, so such an address keeps
        // its late place even on the default route's interface.
        if (IsLoopback(entry))
            return Group::Loopback;
        if (IsLinkLocal(entry.address))
            return Group::LinkLocal;
        if (!defaultRouteInterface.empty() && entry.name == defaultRouteInterface)
            return Group::DefaultRoute;
        return Group::Other;
    };
    // Compared field by field, with false before true, hence the negated IsPrivate. Of two
    // interfaces off the default route, a hardware one with a public address gives (Other, false,
    // true, 4) and goes before docker0 with a private one, (Other, true, false, 3): the virtual
    // flag decides before privacy or index is looked at.
    const auto keyOf = [&](const InterfaceAddress& entry) {
        return std::tuple(groupOf(entry), IsVirtualInterface(entry.name, entry.pointToPoint), !IsPrivate(entry.address),
                          entry.index);
    };
    // Stable, so that an interface's own addresses keep the kernel's order (primary first).
    std::stable_sort(addresses.begin(), addresses.end(),
                     [&](const InterfaceAddress& a, const InterfaceAddress& b) { return keyOf(a) < keyOf(b); });

    std::vector<std::uint32_t> ordered;
    for (const auto& entry : addresses) {
        if (groupOf(entry) == Group::Loopback)
            continue;
        // The same address may sit on two interfaces; the better-ranked occurrence is the one
        // kept.
        if (std::find(ordered.begin(), ordered.end(), entry.address) == ordered.end())
            ordered.push_back(entry.address);
    }
    if (ordered.empty())
        ordered.push_back(htonl(kLoopbackAddress));
    return ordered;
}

std::vector<InterfaceAddress> ReadInterfaceAddresses()
{
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr)
            continue;
        InterfaceAddress address;
        address.name = entry->ifa_name;
        // An address label ("eth0:1") names the interface it is on.
        if (const auto colon = address.name.find(':'); colon != std::string::npos)
            address.name.resize(colon);
        // Looked up after the label is cut off, so "eth0:1" and "eth0" share an index and remain
        // equal in the stable sort if nothing else differs. if_nametoindex gives 0 when it fails,
        // which sorts ahead of real indexes.
        address.index = ::if_nametoindex(address.name.c_str());
        address.up = (entry->ifa_flags & IFF_UP) != 0;
        address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        address.pointToPoint = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        ::sockaddr_in ipv4 {};
        std::memcpy(&ipv4, entry->ifa_addr, sizeof ipv4);
        address.address = ipv4.sin_addr.s_addr;
        result.push_back(std::move(address));
    }
    return result;
}

std::string ReadDefaultRouteInterface()
{
    // The calling thread's own namespace first: a thread may have entered another one.
    std::ifstream table("/proc/thread-self/net/route");
    if (!table)
        table.open("/proc/net/route");
    std::string line;
    std::getline(table, line);  // the column names
    std::string best;
    unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
    constexpr unsigned long kRouteUp = 0x1;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string destination;
        std::string gateway;
        unsigned long flags = 0;
        unsigned long references = 0;
        unsigned long use = 0;
        unsigned long metric = 0;
        std::string mask;
        // Only the flags are read as hexadecimal; the counters and the metric are decimal in this
        // table. The addresses stay text, since they are just compared with eight zeros.
        fields >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> references >> use >> metric >> mask;
        if (!fields || destination != "00000000" || mask != "00000000" || (flags & kRouteUp) == 0)
            continue;
        // The strict comparison lets the route listed first win a tie, and the empty check accepts
        // a first route whatever its metric.
        if (best.empty() || metric < bestMetric) {
            best = name;
            bestMetric = metric;
        }
    }
    return best;
}

std::vector<std::uint32_t> LocalAddresses()
{
    return OrderLocalAddresses(ReadInterfaceAddresses(), ReadDefaultRouteInterface());
}

}

}  // namespace pondmark
