/*
 * Checks the host name and host lookup calls of the Winsock layer against the system's own host
 * name and against names and numeric addresses that resolve locally. The fixture starts the layer
 * before each test, and every lookup result goes through AddressesOf, which copies the addresses
 * out. That copy matters because Winsock keeps one entry per thread, so a second lookup on a
 * thread may replace what the first one returned.
 */
#include "platform/winsock/Winsock.h"

#include "tests/platform/winsock/LayerFixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
using HostName = winsocktest::LayerTest;

std::string SystemHostName()
{
    char name[256] = {};
    // One byte is held back from the call, so the zeroed last byte still ends the string if a long
    // name is cut without a NUL.
    EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
    return name;
}

std::vector<u_long> AddressesOf(const hostent* entry)
{
    std::vector<u_long> addresses;
    for (char** address = entry->h_addr_list; *address != nullptr; ++address) {
        u_long value = 0;
        // Copied bytewise, since an address in an entry need not be aligned for a u_long. The
        // value stays in network byte order, so it compares directly with what inet_addr returns.
        std::memcpy(&value, *address, sizeof value);
        addresses.push_back(value);
    }
    return addresses;
}

TEST_F(HostName, FillsTheBufferNulTerminated)
{
    const auto expected = SystemHostName();
    // Exactly the name and its NUL, prefilled with 'x' so that the terminator can only come from
    // the call.
    std::vector<char> buffer(expected.size() + 1, 'x');
    ASSERT_EQ(winsock::gethostname(buffer.data(), static_cast<int>(buffer.size())), 0);
    EXPECT_EQ(std::string(buffer.data()), expected);

    char large[250];
    std::memset(large, 0, sizeof large);
    ASSERT_EQ(winsock::gethostname(large, sizeof large), 0);
    EXPECT_EQ(std::string(large), expected);
}

TEST_F(HostName, TooSmallABufferIsAFault)
{
    const auto expected = SystemHostName();
    ASSERT_FALSE(expected.empty());
    std::vector<char> buffer(expected.size(), 'x');  // no room for the NUL
    EXPECT_EQ(winsock::gethostname(buffer.data(), static_cast<int>(buffer.size())), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // A refused call must leave the buffer alone. It is compared by range because it holds no NUL.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(expected.size(), 'x'));
    EXPECT_EQ(winsock::gethostname(nullptr, 250), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(HostName, OwnNameAndEmptyNameGiveTheSameAddresses)
{
    char own[250] = {};
    ASSERT_EQ(winsock::gethostname(own, sizeof own), 0);
    const auto* byName = gethostbyname(own);
    ASSERT_NE(byName, nullptr) << WSAGetLastError();
    // Taken before the lookup of the empty name below, which may overwrite the entry byName points
    // to.
    const auto named = AddressesOf(byName);
    EXPECT_STREQ(byName->h_name, own);
    EXPECT_EQ(byName->h_addrtype, AF_INET);
    EXPECT_EQ(byName->h_length, 4);

    const auto* byEmpty = gethostbyname("");
    ASSERT_NE(byEmpty, nullptr);
    EXPECT_EQ(AddressesOf(byEmpty), named);
    EXPECT_FALSE(named.empty());
}

struct Row {
    const char* name;
    // 0 when the lookup must succeed; otherwise the expected WSAGetLastError value, and `first` is
    // not read.
    int error;
    const char* first;  // the first address, when found
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << (row.name != nullptr ? row.name : "(null)");
}


// LayerTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HostLookup : public winsocktest::LayerTest, public ::testing::WithParamInterface<Row> { };

TEST_P(HostLookup, AnswersWithoutTheNetwork)
{
    const auto& row = GetParam();
    // Cleared so that an error left from earlier cannot pass for the one this lookup must set.
    WSASetLastError(0);
    const auto* entry = gethostbyname(row.name);
    if (row.error != 0) {
        EXPECT_EQ(entry, nullptr);
        EXPECT_EQ(WSAGetLastError(), row.error);
        return;
    }
    ASSERT_NE(entry, nullptr) << WSAGetLastError();
    const auto addresses = AddressesOf(entry);
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses.front(), inet_addr(row.first));
}

INSTANTIATE_TEST_SUITE_P(SpecialAndNumericNames, HostLookup,
                         ::testing::Values(Row { "localhost", 0, "127.0.0.1" },
                                           Row { "LocalHost.", 0, "127.0.0.1" },
                                           Row { "app.localhost", 0, "127.0.0.1" },
                                           Row { "127.0.0.1", 0, "127.0.0.1" },
                                           Row { "no-such-host.invalid", WSAHOST_NOT_FOUND, nullptr },
                                           Row { "invalid", WSAHOST_NOT_FOUND, nullptr }),
                         [](const auto& row) { return RowName(row.param.name, row.index); });

TEST_F(HostName, EachThreadHasItsOwnEntry)
{
    const auto* mine = gethostbyname("127.0.0.1");
    ASSERT_NE(mine, nullptr);
    const hostent* theirs = nullptr;
    std::vector<u_long> theirAddresses;
    // Joined in the same statement, so both results are complete before they are read. The
    // addresses are copied inside the thread, because its entry may not outlive it.
    std::thread([&] {
        theirs = gethostbyname("localhost");
        if (theirs != nullptr)
            theirAddresses = AddressesOf(theirs);
    }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirAddresses, std::vector<u_long> { inet_addr("127.0.0.1") });
    // The other thread's lookup left this thread's entry as it was.
    EXPECT_STREQ(mine->h_name, "127.0.0.1");
}

}

}  // namespace pondmark
