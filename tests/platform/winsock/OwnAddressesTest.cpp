// The order of this computer's own addresses on Windows, as a table: the system's answer for
// its own name and its adapters in, the layer's order out.

#include "platform/winsock/windows/OwnAddresses_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using winsock::detail::AdapterAddress;

// a.b.c.d in network byte order, as the system's entries hold it.
constexpr std::uint32_t Address(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return a | (b << 8) | (c << 16) | (d << 24);
}

struct OrderRow {
    const char* name;
    std::vector<std::uint32_t> answered;
    std::vector<AdapterAddress> adapters;
    unsigned defaultRoute;
    std::vector<std::uint32_t> expected;
};

void PrintTo(const OrderRow& row, std::ostream* out)
{
    *out << row.name;
}

class OwnAddressOrder : public testing::TestWithParam<OrderRow> { };

TEST_P(OwnAddressOrder, PutsTheAddressAUserMeansFirst)
{
    const OrderRow& row = GetParam();
    EXPECT_EQ(winsock::detail::OrderOwnAddresses(row.answered, row.adapters, row.defaultRoute), row.expected);
}

constexpr std::uint32_t kLan = Address(192, 168, 1, 20);
constexpr std::uint32_t kHyperV = Address(172, 24, 80, 1);
constexpr std::uint32_t kWifi = Address(10, 0, 0, 7);
constexpr std::uint32_t kPublic = Address(203, 0, 113, 5);
constexpr std::uint32_t kLinkLocal = Address(169, 254, 3, 4);
constexpr std::uint32_t kLoopback = Address(127, 0, 0, 1);

INSTANTIATE_TEST_SUITE_P(
    OwnAddresses, OwnAddressOrder,
    testing::Values(
        // The system put the virtual switch first; the default route goes through the LAN.
        OrderRow { "DefaultRouteFirst", { kHyperV, kLan },
                   { { 20, true, false, true, kHyperV }, { 7, true, false, false, kLan } }, 7, { kLan, kHyperV } },
        OrderRow { "HardwareBeforeVirtualWithoutADefaultRoute", { kHyperV, kWifi },
                   { { 3, true, false, true, kHyperV }, { 9, true, false, false, kWifi } }, 0, { kWifi, kHyperV } },
        OrderRow { "PrivateBeforePublicThenLowerIndex", { kPublic, kLan, kWifi },
                   { { 2, true, false, false, kPublic }, { 5, true, false, false, kLan }, { 4, true, false, false, kWifi } },
                   0, { kWifi, kLan, kPublic } },
        OrderRow { "LinkLocalAndLoopbackLast", { kLoopback, kLinkLocal, kLan },
                   { { 1, true, true, false, kLoopback }, { 8, true, false, false, kLinkLocal }, { 6, true, false, false, kLan } },
                   0, { kLan, kLinkLocal, kLoopback } },
        OrderRow { "LoopbackWhenThereIsNothingElse", { kLoopback }, { { 1, true, true, false, kLoopback } }, 0, { kLoopback } },
        // An address that no adapter lists keeps its place after those that one does.
        OrderRow { "AnAddressNoAdapterHasStays", { kPublic, kLan }, { { 6, true, false, false, kLan } }, 6, { kLan, kPublic } },
        // Adapters whose addresses the system did not answer are not added.
        OrderRow { "OnlyWhatTheSystemAnswered", { kLan }, { { 6, true, false, false, kLan }, { 9, true, false, false, kWifi } }, 9,
                   { kLan } },
        OrderRow { "EachAddressOnce", { kLan, kLan }, { { 6, true, false, false, kLan }, { 6, true, false, false, kLan } }, 6,
                   { kLan } }),
    [](const testing::TestParamInfo<OrderRow>& row) { return std::string(row.param.name); });

struct NameRow {
    const wchar_t* description;
    bool isVirtual;
};

TEST(OwnAddresses, VirtualAdaptersAreKnownByTheirNames)
{
    for (const NameRow& row : { NameRow { L"Hyper-V Virtual Ethernet Adapter", true },
                                NameRow { L"vEthernet (Default Switch)", true },
                                NameRow { L"VirtualBox Host-Only Ethernet Adapter", true },
                                NameRow { L"VMware Virtual Ethernet Adapter for VMnet8", true },
                                NameRow { L"TAP-Windows Adapter V9", true },
                                NameRow { L"Intel(R) Ethernet Connection I219-V", false },
                                NameRow { L"Realtek PCIe GbE Family Controller", false } })
        EXPECT_EQ(winsock::detail::IsVirtualAdapterName(row.description), row.isVirtual) << static_cast<int>(row.isVirtual);
}

}

}  // namespace pondmark
