// Connect by a name with more addresses than the component's 1024-byte host entry holds (some
// eighty): the lookup answers with the entry cut to the buffer, and the component connects to
// the name's first address. The name is answered through the Winsock layer's resolver hook, and
// by the system resolver from a hosts file of the test's own inside a namespace; every address
// of it is on loopback, so nothing leaves this computer whichever is tried.

#include "socket/clsWinSock.h"

#include "tests/socket/SocketTestSupport.h"
#include "tests/support/AnsweringResolver.h"
#include "tests/support/HostsFile.h"
#include "tests/support/ManyAddressName.h"
#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace pondmark {

using namespace sockettest;

namespace {

constexpr char kUnavailable[] = "unavailable: ";

// Connects a component by the name to a listener on 127.0.0.1, the name's first address, and
// tells what came: the events, the State after them, and whether the listener has the
// connection.
std::string ConnectByTheName()
{
    OwnerWindow window;
    PeerListener listener;
    const auto component = runtime::MakeRef<clsWinSock>();
    EventRecorder recorder;
    recorder.component = component.get();
    component->AddListener(&recorder);
    window.Route(component);

    const std::string name = kManyAddressName;
    component->Connect(std::u16string(name.begin(), name.end()), listener.Port());
    const bool settled = PumpUntil([&] { return recorder.Count("Connect") == 1 || recorder.Count("Error") > 0; });

    std::string text = settled ? "" : "nothing came; ";
    for (const auto& event : recorder.Log())
        text += event + "; ";
    text += "State " + std::to_string(component->State());
    if (recorder.Count("Connect") == 1)
        text += listener.Accept().Valid() ? ", accepted" : ", not accepted";
    component->RemoveListener(&recorder);
    window.Unroute(component);
    return text;
}

std::string ThroughTheResolverHook()
{
    const AnsweringResolver resolver(kManyAddressName, ManyAddressHost());
    return ConnectByTheName();
}

std::string FromAHostsFileInANamespace()
{
    const auto run = RunInNetworkNamespace({}, [] {
        if (const auto why = UseOwnHostsFile(ManyAddressHostsFile()); !why.empty())
            return kUnavailable + why;
        return ConnectByTheName();
    });
    if (run.outcome == NamespaceRun::Outcome::Unavailable)
        return kUnavailable + run.message;
    if (run.outcome == NamespaceRun::Outcome::Failed)
        return "the namespace failed: " + run.message;
    return run.output;
}

struct AnswerRow {
    const char* what;
    std::function<std::string()> connect;
};

void PrintTo(const AnswerRow& row, std::ostream* out)
{
    *out << row.what;
}

class clsWinSockManyAddresses : public testing::TestWithParam<AnswerRow> { };

TEST_P(clsWinSockManyAddresses, ConnectsToTheFirstAddress)
{
    static_assert(kManyAddressCount > 80, "more addresses than the host entry holds");
    const auto outcome = GetParam().connect();
    if (outcome.starts_with(kUnavailable))
        GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, "Connect; State " + std::to_string(wskConnected) + ", accepted");
}

INSTANTIATE_TEST_SUITE_P(Answers, clsWinSockManyAddresses,
                         testing::Values(AnswerRow { "ThroughTheResolverHook", ThroughTheResolverHook },
                                         AnswerRow { "FromAHostsFileInANamespace", FromAHostsFileInANamespace }),
                         [](const testing::TestParamInfo<AnswerRow>& row) { return std::string(row.param.what); });

}

}  // namespace pondmark
