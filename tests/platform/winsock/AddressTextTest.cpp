/*
 * Checks how inet_addr reads address texts, and that the byte order helpers put the high byte
 * first. Two tables of rows, one accepted and one refused, run through a single parameterised
 * test, with null in a test apart. The accepted rows mostly build their expected value with Bytes,
 * which goes through htonl, so they rest on the byte order test at the end, which looks at the
 * bytes in memory.
 */
#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <string>

namespace pondmark {

namespace {

// A readable test name from a row's text.
std::string RowName(const std::string& text, std::size_t index)
{
    std::string name(1, 'r');
    name += std::to_string(index);
    name += '_';
    for (const char c : text)
        name += (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? c : '_';
    return name;
}

using namespace winsock;
using u_long = winsock::u_long;
using u_short = winsock::u_short;

// The address with bytes a.b.c.d in memory order, as inet_addr returns it.
u_long Bytes(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    // Bytes(127, 0, 0, 1) packs 0x7F000001, and htonl then places 127 at the lowest address. Each
    // argument must be at most 255, or it would run into its neighbour's bits.
    return htonl((a << 24) | (b << 16) | (c << 8) | d);
}

struct Row {
    const char* text;
    // In network order, like the result of inet_addr; zero is the same in either order, so those
    // rows skip Bytes.
    u_long expected;
};

// GoogleTest finds this by argument lookup and prints the text in place of the row's raw bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << (row.text != nullptr ? row.text : "(null)");
}


class InetAddr : public ::testing::TestWithParam<Row> { };

TEST_P(InetAddr, Parses)
{
    EXPECT_EQ(inet_addr(GetParam().text), GetParam().expected) << GetParam().text;
}

// The last part fills all the bytes that are left: in "10.65535" it covers three, giving
// 10.0.255.255. A leading 0x means hexadecimal and a leading 0 octal, so 0177 is 127. 4294967294
// is the highest value that differs from INADDR_NONE.
INSTANTIATE_TEST_SUITE_P(Accepted, InetAddr,
                         ::testing::Values(Row { "127.0.0.1", Bytes(127, 0, 0, 1) },
                                           Row { "192.168.0.5", Bytes(192, 168, 0, 5) },
                                           Row { "0.0.0.0", 0 },
                                           Row { "127.1", Bytes(127, 0, 0, 1) },
                                           Row { "10.1.2", Bytes(10, 1, 0, 2) },
                                           Row { "10.65535", Bytes(10, 0, 255, 255) },
                                           Row { "1.2.65535", Bytes(1, 2, 255, 255) },
                                           Row { "2130706433", Bytes(127, 0, 0, 1) },
                                           Row { "0x7f.1", Bytes(127, 0, 0, 1) },
                                           Row { "0X7F.0X0.0.0X1", Bytes(127, 0, 0, 1) },
                                           Row { "0177.0.0.01", Bytes(127, 0, 0, 1) },
                                           Row { "0.0.0.0377", Bytes(0, 0, 0, 255) },
                                           Row { "00", 0 },
                                           Row { "4294967294", Bytes(255, 255, 255, 254) }),
                         [](const auto& row) { return RowName(row.param.text, row.index); });

INSTANTIATE_TEST_SUITE_P(Refused, InetAddr,
                         ::testing::Values(Row { "", INADDR_NONE },
                                           Row { "255.255.255.255", INADDR_NONE },
                                           Row { "1.2.3.4x", INADDR_NONE },
                                           Row { "1.2.3.4 ", INADDR_NONE },
                                           Row { " 1.2.3.4", INADDR_NONE },
                                           Row { "1.2.3.4.5", INADDR_NONE },
                                           Row { "1..3.4", INADDR_NONE },
                                           Row { "1.2.3.", INADDR_NONE },
                                           Row { ".1.2.3", INADDR_NONE },
                                           Row { "256.0.0.1", INADDR_NONE },
                                           Row { "1.2.3.256", INADDR_NONE },
                                           Row { "1.2.65536", INADDR_NONE },
                                           Row { "1.16777216", INADDR_NONE },
                                           Row { "4294967296", INADDR_NONE },
                                           Row { "99999999999999999999", INADDR_NONE },
                                           Row { "08.1.1.1", INADDR_NONE },
                                           Row { "0x", INADDR_NONE },
                                           Row { "0xg.1.1.1", INADDR_NONE },
                                           Row { "-1.2.3.4", INADDR_NONE },
                                           Row { "+1.2.3.4", INADDR_NONE },
                                           Row { "localhost", INADDR_NONE }),
                         [](const auto& row) { return RowName(row.param.text, row.index); });

TEST(InetAddrNull, IsNotAnAddress)
{
    // Null cannot be a row of the table, as RowName would build a std::string from it.
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

TEST(ByteOrder, NetworkOrderIsBigEndian)
{
    // Looking at the bytes through an unsigned char pointer is allowed for any object and gives
    // the same answer on every host, whatever its own order.
    const u_short port = htons(0x1234);
    const auto* portBytes = reinterpret_cast<const unsigned char*>(&port);
    EXPECT_EQ(portBytes[0], 0x12);
    EXPECT_EQ(portBytes[1], 0x34);
    EXPECT_EQ(ntohs(port), 0x1234);

    const u_long address = htonl(0x7F000001);
    const auto* addressBytes = reinterpret_cast<const unsigned char*>(&address);
    EXPECT_EQ(addressBytes[0], 127);
    EXPECT_EQ(addressBytes[3], 1);
    EXPECT_EQ(ntohl(address), 0x7F000001u);
}

}

}  // namespace pondmark
