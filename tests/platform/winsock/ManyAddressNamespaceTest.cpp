// A name with more addresses than a MAXGETHOSTSTRUCT entry holds, answered by the system
// resolver from a hosts file of the test's own, inside a network namespace and a mount
// namespace that only the test's child sees.

#include "platform/winsock/Winsock.h"

#include "tests/platform/winsock/LayerFixture.h"
#include "tests/support/HostsFile.h"
#include "tests/support/ManyAddressName.h"
#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace pondmark {

namespace {

using testsupport::kManyAddressName;

std::string Dotted(winsock::u_long address)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]) + '.'
        + std::to_string(bytes[3]);
}

// The name and the addresses of an entry, as "name a.b.c.d a.b.c.d ...".
std::string Described(const winsock::hostent& entry)
{
    std::string text = entry.h_name;
    for (char** address = entry.h_addr_list; *address != nullptr; ++address) {
        winsock::u_long value = 0;
        std::memcpy(&value, *address, sizeof value);
        text += ' ' + Dotted(value);
    }
    return text;
}

std::string Described(const winsock::detail::HostInfo& host, std::size_t count)
{
    std::string text = host.name;
    for (std::size_t i = 0; i < count; ++i)
        text += ' ' + Dotted(host.addresses[i]);
    return text;
}

constexpr char kUnavailable[] = "unavailable: ";

// In the child: what gethostbyname answers for the name, then what an asynchronous lookup
// into MAXGETHOSTSTRUCT bytes answers, one line each.
std::string LookUpTheNameBothWays()
{
    if (const auto why = testsupport::UseOwnHostsFile(testsupport::ManyAddressHostsFile()); !why.empty())
        return kUnavailable + why;
    winsock::WSADATA data;
    if (winsock::WSAStartup(0x0101, &data) != 0)
        return "no start-up";
    std::string text;
    if (const auto* entry = winsock::gethostbyname(kManyAddressName); entry != nullptr)
        text = Described(*entry);
    else
        text = "gethostbyname failed with " + std::to_string(winsock::WSAGetLastError());
    text += '\n';

    const winsocktest::TestWindow window;
    constexpr win32::UINT kHostMessage = win32::WM_USER + 2;
    alignas(winsock::hostent) std::array<char, winsock::MAXGETHOSTSTRUCT> buffer {};
    if (winsock::WSAAsyncGetHostByName(window.Handle(), kHostMessage, kManyAddressName, buffer.data(),
                                       static_cast<int>(buffer.size()))
        == 0) {
        text += "WSAAsyncGetHostByName failed with " + std::to_string(winsock::WSAGetLastError());
    } else if (const auto done = winsocktest::NextMessage(window.Handle(), kHostMessage); !done) {
        text += "no completion";
    } else if (const int error = winsock::WSAGETASYNCERROR(done->lParam); error != 0) {
        text += "completed with " + std::to_string(error);
    } else {
        winsock::hostent entry {};
        std::memcpy(&entry, buffer.data(), sizeof entry);
        text += Described(entry);
    }
    winsock::WSACleanup();
    return text;
}

// gethostbyname keeps an entry of its own, as large as the name needs: every address. The
// asynchronous lookup's entry is cut to the caller's buffer: the name and the first eighty.
TEST(ManyAddressNameInNamespace, GethostbynameGivesEveryAddressAndALookupWhatFits)
{
    const auto run = testsupport::RunInNetworkNamespace({}, LookUpTheNameBothWays);
    if (run.outcome == testsupport::NamespaceRun::Outcome::Unavailable)
        GTEST_SKIP() << run.message;
    ASSERT_EQ(run.outcome, testsupport::NamespaceRun::Outcome::Ran) << run.message;
    if (run.output.starts_with(kUnavailable))
        GTEST_SKIP() << run.output;
    const auto host = testsupport::ManyAddressHost();
    EXPECT_EQ(run.output, Described(host, host.addresses.size()) + '\n' + Described(host, 80));
}

}

}  // namespace pondmark
