/*
 * Checks which local address the component chooses, and what a failed name lookup leaves behind,
 * in a network whose interfaces the test sets up itself. Each test hands RunOrSkip a list of link
 * commands and a body; the body makes its calls and packs what it saw into one string, which the
 * test compares once the namespace run is over. A skip or a failed setup comes back in that same
 * string as a prefix, so the skip check has to stand before the comparison.
 */
#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "socket/HostAddress_p.h"
#include "tests/socket/SocketTestSupport.h"
#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// Two interfaces with known addresses (each a veth pair whose far end stays in the namespace);
// the default route leaves through the second, although the first comes earlier and is as
// private.
const std::vector<std::string> kTwoInterfaces {
    "link add eth0 type veth peer name eth0p",
    "addr add 10.1.2.3/24 dev eth0",
    "link set eth0 up",
    "link set eth0p up",
    "link add eth1 type veth peer name eth1p",
    "addr add 192.168.50.7/24 dev eth1",
    "link set eth1 up",
    "link set eth1p up",
    "route add default via 192.168.50.1 dev eth1",
};

// Runs `body` in a namespace made by `commands`; skips where no namespace can be made.
std::string RunOrSkip(const std::vector<std::string>& commands, const std::function<std::string()>& body)
{
    const auto run = testsupport::RunInNetworkNamespace(commands, body);
    if (run.outcome == testsupport::NamespaceRun::Outcome::Unavailable)
        return "skip: " + run.message;
    // A failed run is returned as text too: it matches no expected answer, so the comparison in
    // the test fails and prints the message.
    if (run.outcome == testsupport::NamespaceRun::Outcome::Failed)
        return "failed: " + run.message;
    return run.output;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself.
#define SKIP_IF_NO_NAMESPACE(result)                                   \
    do {                                                               \
        if ((result).starts_with("skip: "))                            \
            GTEST_SKIP() << "no network namespace here: " << (result); \
    } while (false)

TEST(clsWinSockInNamespace, LocalIPIsTheAddressOfTheDefaultRoutesInterface)
{
    const std::string result = RunOrSkip(kTwoInterfaces, [] {
        const auto component = runtime::MakeRef<clsWinSock>();
        EventRecorder recorder;
        component->AddListener(&recorder);
        std::string answer = runtime::ToUtf8(component->LocalIP());
        // The number of logged events is part of the answer, so that reading LocalIP is also shown
        // to raise nothing.
        answer += " events " + std::to_string(recorder.Log().size());
        component->RemoveListener(&recorder);
        return answer;
    });
    SKIP_IF_NO_NAMESPACE(result);
    EXPECT_EQ(result, "192.168.50.7 events 0");
}

TEST(clsWinSockInNamespace, ListenWithoutASocketBindsToTheFirstAddressOfTheComputersName)
{
    const std::string result = RunOrSkip(kTwoInterfaces, [] {
        OwnerWindow window;
        const auto component = runtime::MakeRef<clsWinSock>();
        EventRecorder recorder;
        component->AddListener(&recorder);
        window.Route(component);
        // There is no Bind before this, so Listen has to make the socket and choose the address
        // itself. The address is then read back from the socket handle, not from the component.
        component->Listen();
        const BoundAddress bound = BoundAddressOf(component->SocketHandle());
        winsock::in_addr address { bound.address };
        std::string answer = std::to_string(component->State()) + " ";
        // s_addr is kept in network byte order, so its bytes in memory are the dotted parts from
        // left to right on any host: 192, 168, 50, 7.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
        answer += std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
                  std::to_string(bytes[3]);
        answer += " errors " + std::to_string(recorder.Errors().size());
        component->RemoveListener(&recorder);
        window.Unroute(component);
        return answer;
    });
    SKIP_IF_NO_NAMESPACE(result);
    EXPECT_EQ(result, std::to_string(wskListening) + " 192.168.50.7 errors 0");
}

TEST(clsWinSockInNamespace, ANameThatCannotBeResolvedGivesNothing)
{
    // Only loopback: a query for the name cannot leave the namespace, and fails at once.
    const std::string result = RunOrSkip({}, [] {
        // No component is made in this test, so the body starts the socket layer itself before the
        // lookup and ends it afterwards.
        winsock::WSADATA data;
        (void)winsock::WSAStartup(0x0101, &data);
        // Filled beforehand to show that a failed lookup leaves the caller's text alone and does
        // not empty it.
        std::u16string text = u"unchanged";
        const winsock::u_long address = detail::ResolveHostAddress(u"no-such-host.invalid", text);
        std::string answer = address == winsock::INADDR_NONE ? "none " : "found ";
        answer += runtime::ToUtf8(text);
        (void)winsock::WSACleanup();
        return answer;
    });
    SKIP_IF_NO_NAMESPACE(result);
    EXPECT_EQ(result, "none unchanged");
}

}

}  // namespace pondmark
