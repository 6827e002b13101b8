#include "socket/clsWinSock.h"

#include "platform/winsock/Winsock.h"
#include "socket/HostAddress_p.h"
#include "tests/socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace pondmark {

using namespace sockettest;

namespace {

class WinsockStarted : public testing::Test {
protected:
    void SetUp() override
    {
        // 0x0101 asks for version 1.1. A fatal failure here skips the test body, but TearDown
        // still runs.
        winsock::WSADATA data;
        ASSERT_EQ(winsock::WSAStartup(0x0101, &data), 0);
    }
    void TearDown() override { (void)winsock::WSACleanup(); }
};

struct ResolveRow {
    const char* name;
    std::u16string host;
    winsock::u_long address;  // network byte order
    std::u16string text;      // what comes back in the output string
};

// WithParamInterface adds only the parameter; TestWithParam would bring in testing::Test a second
// time.
class ResolveHostForms : public WinsockStarted, public testing::WithParamInterface<ResolveRow> { };

TEST_P(ResolveHostForms, GivesTheAddressAndItsText)
{
    std::u16string text = u"unchanged";
    EXPECT_EQ(detail::ResolveHostAddress(GetParam().host, text), GetParam().address);
    EXPECT_EQ(text, GetParam().text);
}

// An address text comes back as given, not rewritten; 255.255.255.255 is no address to
// inet_addr and goes to the lookup, whose answer cannot be told from a failure.
INSTANTIATE_TEST_SUITE_P(Forms, ResolveHostForms,
    testing::Values(
        ResolveRow { "Dotted", u"127.0.0.1", (winsock::htonl)(0x7F000001), u"127.0.0.1" },
        ResolveRow { "Short", u"127.1", (winsock::htonl)(0x7F000001), u"127.1" },
        ResolveRow { "Hex", u"0x7f.0.0.2", (winsock::htonl)(0x7F000002), u"0x7f.0.0.2" },
        ResolveRow { "AllOnes", u"255.255.255.255", winsock::INADDR_NONE, u"255.255.255.255" }),
    [](const testing::TestParamInfo<ResolveRow>& row) { return std::string(row.param.name); });

TEST_F(WinsockStarted, LocalHostNameIsTheComputersName)
{
    std::array<char, 256> name {};
    ASSERT_EQ(winsock::gethostname(name.data(), static_cast<int>(name.size())), 0);
    const auto component = runtime::MakeRef<clsWinSock>();
    EventRecorder recorder;
    component->AddListener(&recorder);
    // Widens char by char, which is right for ASCII names; length() stops at the terminator and
    // leaves out the array's zero tail.
    const std::u16string expected(name.data(), name.data() + std::char_traits<char>::length(name.data()));
    EXPECT_EQ(component->LocalHostName(), expected);
    EXPECT_EQ(component->State(), wskClosed);
    EXPECT_TRUE(recorder.Log().empty());
    // The recorder is destroyed before the component, so it is unregistered first.
    component->RemoveListener(&recorder);
}

TEST_F(WinsockStarted, LocalIPIsTheFirstAddressOfTheComputersName)
{
    std::array<char, 256> name {};
    ASSERT_EQ(winsock::gethostname(name.data(), static_cast<int>(name.size())), 0);
    const winsock::hostent* entry = winsock::gethostbyname(name.data());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->h_addr_list[0], nullptr);
    std::array<unsigned char, 4> bytes {};
    // The entry holds four bytes in network order, so 7F 00 00 01 reads as 127.0.0.1. They are
    // copied out before LocalIP runs, since a later lookup may overwrite the library's hostent.
    std::memcpy(bytes.data(), entry->h_addr_list[0], 4);
    const std::string expected = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                                 std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);

    const auto component = runtime::MakeRef<clsWinSock>();
    EXPECT_EQ(component->LocalIP(), std::u16string(expected.begin(), expected.end()));
}

}

}  // namespace pondmark
