/*
 * Hands made-up interface lists to OrderLocalAddresses and compares the vector it returns with the
 * expected one, so a wrong order, a missing address and an extra one fail alike. Up and Loopback
 * build an entry, while Down and PointToPoint take a built entry and change one flag. Expected
 * texts and entries both pass through inet_addr, so the two sides compare as the same kind of
 * number.
 */
#include "platform/winsock/Winsock.h"

#include "platform/winsock/LocalAddresses_p.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace pondmark {

namespace {

// A readable test name from a row's text.
std::string RowName(const std::string& text, std::size_t index)
{
    // The index keeps names apart when two texts turn into the same letters. Row 8 becomes
    // r8_no_interfaces_at_all_still_answer_127_0_0_1.
    std::string name(1, 'r');
    name += std::to_string(index);
    name += '_';
    // GoogleTest takes only ASCII letters, digits and underscores here, so each other byte turns
    // into one underscore.
    for (const char c : text)
        name += (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? c : '_';
    return name;
}

using winsock::detail::InterfaceAddress;

// Sets no other flag: loopback and pointToPoint keep the defaults of InterfaceAddress.
InterfaceAddress Up(std::string name, unsigned index, const char* address)
{
    InterfaceAddress entry;
    entry.name = std::move(name);
    entry.index = index;
    entry.up = true;
    entry.address = winsock::inet_addr(address);
    return entry;
}

InterfaceAddress Loopback()
{
    auto entry = Up("lo", 1, "127.0.0.1");
    entry.loopback = true;
    return entry;
}

// The address stays in the entry, so only the flag can be the reason for leaving it out.
InterfaceAddress Down(InterfaceAddress entry)
{
    entry.up = false;
    return entry;
}

// The gre1 entry is made with this and is expected after enp3s0, although its index 11 is lower
// than 12.
InterfaceAddress PointToPoint(InterfaceAddress entry)
{
    entry.pointToPoint = true;
    return entry;
}

struct Row {
    const char* what;
    std::vector<InterfaceAddress> addresses;
    const char* defaultRoute;
    std::vector<const char*> expected;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << (row.what != nullptr ? row.what : "(null)");
}


class OwnAddressOrder : public ::testing::TestWithParam<Row> { };

TEST_P(OwnAddressOrder, PutsTheUsersAddressFirst)
{
    const auto& row = GetParam();
    std::vector<winsock::u_long> expected;
    for (const char* address : row.expected)
        expected.push_back(winsock::inet_addr(address));
    EXPECT_EQ(winsock::detail::OrderLocalAddresses(row.addresses, row.defaultRoute), expected) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OwnAddressOrder,
    ::testing::Values(
        Row { "the default route's interface first, whatever its index",
              { Loopback(), Up("eth0", 2, "192.168.1.5"), Up("eth1", 3, "10.0.0.7") },
              "eth1",
              { "10.0.0.7", "192.168.1.5" } },
        Row { "a public address on the default route still comes first",
              { Up("eth0", 2, "192.168.1.5"), Up("eth1", 3, "203.0.113.9") },
              "eth1",
              { "203.0.113.9", "192.168.1.5" } },
        Row { "all addresses of the default route's interface, in the kernel's order",
              { Up("eth0", 2, "192.168.1.5"), Up("eth1", 3, "10.0.0.7"), Up("eth1", 3, "10.0.0.8") },
              "eth1",
              { "10.0.0.7", "10.0.0.8", "192.168.1.5" } },
        Row { "hardware before virtual interfaces of every kind",
              { Up("docker0", 2, "172.17.0.1"), Up("br-1a2b", 3, "172.18.0.1"), Up("virbr0", 4, "192.168.122.1"),
                Up("veth9", 5, "10.200.0.1"), Up("vboxnet0", 6, "192.168.56.1"), Up("vmnet8", 7, "192.168.79.1"),
                Up("tun0", 8, "10.8.0.2"), Up("wg0", 9, "10.66.0.2"), Up("ppp0", 10, "10.64.64.64"),
                PointToPoint(Up("gre1", 11, "10.77.0.1")), Up("enp3s0", 12, "192.168.1.20") },
              "",
              { "192.168.1.20", "172.17.0.1", "172.18.0.1", "192.168.122.1", "10.200.0.1", "192.168.56.1", "192.168.79.1",
                "10.8.0.2", "10.66.0.2", "10.64.64.64", "10.77.0.1" } },
        Row { "private before public, then lower index",
              { Up("eth0", 2, "203.0.113.9"), Up("eth1", 3, "172.20.0.4"), Up("eth2", 4, "192.168.9.9"),
                Up("eth3", 5, "172.32.0.1") },
              "",
              { "172.20.0.4", "192.168.9.9", "203.0.113.9", "172.32.0.1" } },
        Row { "link-local last, even on the default route's interface",
              { Up("eth0", 2, "169.254.10.20"), Up("docker0", 3, "172.17.0.1") },
              "eth0",
              { "172.17.0.1", "169.254.10.20" } },
        Row { "interfaces that are down are left out",
              { Down(Up("eth0", 2, "192.168.1.5")), Up("eth1", 3, "10.0.0.7") },
              "",
              { "10.0.0.7" } },
        Row { "loopback only when there is nothing else, as 127.0.0.1",
              { Loopback(), Up("lo", 1, "127.0.0.53"), Down(Up("eth0", 2, "192.168.1.5")) },
              "",
              { "127.0.0.1" } },
        Row { "no interfaces at all still answer 127.0.0.1", {}, "", { "127.0.0.1" } },
        Row { "an address on two interfaces is listed once",
              { Up("eth0", 2, "192.168.1.5"), Up("eth1", 3, "192.168.1.5") },
              "",
              { "192.168.1.5" } }),
                         [](const auto& row) { return RowName(row.param.what, row.index); });

}

}  // namespace pondmark
