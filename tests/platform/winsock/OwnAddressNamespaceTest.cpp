/*
 * Checks which addresses gethostbyname lists for this computer's own name, and in what order,
 * against interfaces set up in a network namespace. Each row's commands, mostly put together by
 * Cable and Join, go to RunInNetworkNamespace along with OwnAddresses, whose text comes back as
 * run.output. Errors inside OwnAddresses travel in that same text and so show up as a mismatch
 * with the expected list.
 */
#include "platform/winsock/Winsock.h"

#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

// gethostbyname of this computer's own name, as dotted texts separated by spaces.
std::string OwnAddresses()
{
    winsock::WSADATA data;
    // Without a successful start-up there is nothing to clean up, so this is the one early return;
    // the later failures only set the text and still reach WSACleanup.
    if (winsock::WSAStartup(0x0101, &data) != 0)
        return "no start-up";
    std::string text;
    char name[250] = {};
    if (winsock::gethostname(name, sizeof name) != 0) {
        text = "gethostname failed";
    } else if (const auto* entry = winsock::gethostbyname(name); entry == nullptr) {
        text = "gethostbyname failed with " + std::to_string(winsock::WSAGetLastError());
    } else {
        // The list ends with a null pointer. The entry belongs to the layer, so it is turned into
        // text before WSACleanup.
        for (char** address = entry->h_addr_list; *address != nullptr; ++address) {
            unsigned char bytes[4];
            // The four bytes are in network order, so bytes[0] is the first number of the dotted
            // text on any machine.
            std::memcpy(bytes, *address, sizeof bytes);
            if (!text.empty())
                text += ' ';
            text += std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]) + '.'
                + std::to_string(bytes[3]);
        }
    }
    winsock::WSACleanup();
    return text;
}

// A cable of two ends in the namespace, up, with an address on the first end.
std::vector<std::string> Cable(const std::string& name, const std::string& address)
{
    // The far end of eth0 is eth0p. It gets no address and so adds nothing to the list, but it has
    // to be up too, because a veth end has no carrier while its peer is down.
    return { "link add " + name + " type veth peer name " + name + "p", "addr add " + address + " dev " + name,
             "link set " + name + " up", "link set " + name + "p up" };
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

struct Row {
    const char* what;
    std::vector<std::string> commands;
    const char* expected;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.what;
}

class OwnAddressInNamespace : public ::testing::TestWithParam<Row> { };

TEST_P(OwnAddressInNamespace, ListsTheInterfacesInOrder)
{
    const auto& row = GetParam();
    const auto run = testsupport::RunInNetworkNamespace(row.commands, OwnAddresses);
    // A system that cannot provide a namespace skips the test; any other outcome but Ran fails it
    // before the output is compared.
    if (run.outcome == testsupport::NamespaceRun::Outcome::Unavailable)
        GTEST_SKIP() << run.message;
    ASSERT_EQ(run.outcome, testsupport::NamespaceRun::Outcome::Ran) << run.message;
    EXPECT_EQ(run.output, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OwnAddressInNamespace,
    ::testing::Values(
        Row { "DefaultRouteFirst",
              Join({ Cable("eth0", "192.168.7.10/24"), Cable("eth1", "203.0.113.20/24"),
                     { "route add default via 203.0.113.1 dev eth1" } }),
              "203.0.113.20 192.168.7.10" },
        Row { "HardwareThenVirtualThenLinkLocal",
              Join({ { "link add docker0 type bridge", "addr add 172.17.0.1/16 dev docker0", "link set docker0 up" },
                     Cable("eth0", "198.51.100.7/24"), Cable("eth1", "10.20.30.40/24"), Cable("eth2", "169.254.3.4/16"),
                     { "tuntap add dev tun0 mode tun", "addr add 10.8.0.2/24 dev tun0", "link set tun0 up" } }),
              "10.20.30.40 198.51.100.7 172.17.0.1 10.8.0.2 169.254.3.4" },
        Row { "InterfacesThatAreDownAreLeftOut",
              Join({ { "link add eth0 type veth peer name eth0p", "addr add 192.168.1.5/24 dev eth0" },
                     Cable("eth1", "10.0.0.7/8") }),
              "10.0.0.7" },
        Row { "OnlyLoopback", {}, "127.0.0.1" }),
    [](const auto& row) { return std::string(row.param.what); });

}

}  // namespace pondmark
