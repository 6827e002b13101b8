// A retry made from the Error handler of a failed connection attempt proceeds: after a refused
// connect or a name that does not resolve, Connect called inside Error (with or without a
// DisConnect first) starts a new attempt that the component does not close behind it; it
// connects (or would be refused with its own Error). The handler sees State wskError. So does a
// retry from the Error of a failed send: the block given to the new connection is sent there,
// not dropped with what the failed connection had left.

#include "socket/clsWinSock.h"

#include "platform/winsock/LookupTestHooks_p.h"
#include "tests/socket/ConnectedFixture.h"
#include "tests/socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

enum class Failure { Refused, Unresolvable };
enum class Retry { Connect, DisConnectThenConnect };

struct RetryRow {
    Failure failure;
    Retry retry;
    std::int32_t mode;
};

std::string Name(const RetryRow& row)
{
    return std::string(row.failure == Failure::Refused ? "Refused" : "Unresolvable")
        + (row.retry == Retry::Connect ? "_ConnectInError" : "_DisConnectThenConnectInError")
        + (row.mode == kThreadMode ? "_ThreadMode" : "_TimerMode");
}

std::string RowName(const testing::TestParamInfo<RetryRow>& info)
{
    return Name(info.param);
}

void PrintTo(const RetryRow& row, std::ostream* out)
{
    *out << Name(row);
}

// The name that the lookup's test hook answers "not found", without asking any resolver.
constexpr const char16_t* kUnresolvable = u"nowhere.pondmark-test";

class RetryFromErrorTest : public testing::TestWithParam<RetryRow> {
protected:
    void SetUp() override
    {
        winsock::detail::SetLookupResolverForTesting([](const std::string& name) -> winsock::detail::LookupResult {
            if (name == "nowhere.pondmark-test")
                return winsock::detail::LookupResult { winsock::WSAHOST_NOT_FOUND, {} };
            return winsock::detail::LookUpHost(name);
        });
        recorder.component = component.get();
        component->AddListener(&recorder);
        component->NonBlokingMode(GetParam().mode);
        window.Route(component);
    }
    void TearDown() override
    {
        component->RemoveListener(&recorder);
        window.Unroute(component);
        winsock::detail::WaitForLookupWorkers();
        winsock::detail::SetLookupResolverForTesting({});
    }

    OwnerWindow window;
    PeerListener listener;
    runtime::Ref<clsWinSock> component = runtime::MakeRef<clsWinSock>();
    EventRecorder recorder;
};

TEST_P(RetryFromErrorTest, TheRetryConnects)
{
    const RetryRow& row = GetParam();
    std::uint16_t closedPort = 0;
    const Fd reserved = ReserveClosedPort(closedPort);
    std::int32_t stateInHandler = -1;
    recorder.onError = [&](std::int16_t, runtime::Boolean&, std::u16string&, std::u16string&, std::int32_t&) {
        if (stateInHandler != -1)
            return;  // the retry is made once
        stateInHandler = component->State();
        if (row.retry == Retry::DisConnectThenConnect)
            component->DisConnect();
        component->Connect(u"127.0.0.1", listener.Port());
    };
    if (row.failure == Failure::Refused)
        component->Connect(u"127.0.0.1", closedPort);
    else
        component->Connect(kUnresolvable, listener.Port());

    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 1; })) << "the retry came to nothing";
    const Fd peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    EXPECT_EQ(recorder.ErrorNumbers(),
              std::vector<std::int16_t> { static_cast<std::int16_t>(row.failure == Failure::Refused ? 10061 : 11001) });
    EXPECT_EQ(stateInHandler, wskError);
    EXPECT_EQ(component->State(), wskConnected);

    // And it is a connection like any other.
    component->SendData(runtime::Variant::FromText(u"retried"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 7), "retried");
    EXPECT_EQ(recorder.Count("Error"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RetryFromErrorTest,
    testing::ValuesIn(std::vector<RetryRow> {
        { Failure::Refused, Retry::Connect, kThreadMode }, { Failure::Refused, Retry::Connect, kTimerMode },
        { Failure::Refused, Retry::DisConnectThenConnect, kThreadMode },
        { Failure::Refused, Retry::DisConnectThenConnect, kTimerMode },
        { Failure::Unresolvable, Retry::Connect, kThreadMode }, { Failure::Unresolvable, Retry::Connect, kTimerMode },
        { Failure::Unresolvable, Retry::DisConnectThenConnect, kThreadMode },
        { Failure::Unresolvable, Retry::DisConnectThenConnect, kTimerMode } }),
    RowName);

// Without a retry the failed attempt ends closed, as before: the handler sees wskError, and
// afterwards there is no socket and State is wskClosed.
TEST(FailedAttemptWithoutRetry, EndsClosed)
{
    OwnerWindow window;
    EventRecorder recorder;
    auto component = runtime::MakeRef<clsWinSock>();
    recorder.component = component.get();
    component->AddListener(&recorder);
    window.Own(*component);
    std::uint16_t closedPort = 0;
    const Fd reserved = ReserveClosedPort(closedPort);
    component->Connect(u"127.0.0.1", closedPort);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Error") == 1; }));
    PumpPending();
    ASSERT_EQ(recorder.Errors().size(), 1u);
    EXPECT_EQ(recorder.Errors()[0].stateDuringEvent, wskError);
    EXPECT_EQ(component->State(), wskClosed);
    EXPECT_EQ(component->SocketHandle(), winsock::INVALID_SOCKET);
    component->RemoveListener(&recorder);
}

// The send of a block fails (the peer has reset the connection), and its Error handler starts
// over: DisConnect, Connect to another peer, and the block again. The run of the failed send is
// still under way meanwhile (in timer mode the handler runs inside it; in thread mode the
// window's thread makes the new connection while the worker's handler waits), and its end drops
// only what was left of the failed connection.
class SendRetryFromErrorTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(GetParam()); }
    void TearDown() override { Disconnect(); }
};

TEST_P(SendRetryFromErrorTest, TheBlockGivenToTheNewConnectionIsSentThere)
{
    errorGuard.ExpectErrors();
    ResetClose(peer);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("DisConnect") == 1; }));

    PeerListener second;
    const auto startOver = [&] {
        component->Connect(u"127.0.0.1", second.Port());
        component->SendData(BytesOf("again"));
    };
    std::atomic<bool> startOverAsked { false };
    std::promise<void> startedOver;
    bool failed = false;
    recorder.onError = [&](std::int16_t, runtime::Boolean&, std::u16string&, std::u16string&, std::int32_t&) {
        if (std::exchange(failed, true))
            return;
        component->DisConnect();
        if (GetParam() == kTimerMode) {
            startOver();
            return;
        }
        // On the worker: Connect is the window thread's.
        startOverAsked.store(true);
        Wake();
        (void)startedOver.get_future().wait_for(kSafetyTimeout);
    };
    component->SendData(BytesOf(Pattern(1000)));
    ASSERT_TRUE(PumpUntil([&] {
        if (startOverAsked.exchange(false)) {
            startOver();
            startedOver.set_value();
        }
        return recorder.Count("Connect") == 2;
    }));
    const Fd newPeer = second.Accept();
    ASSERT_TRUE(newPeer.Valid());
    EXPECT_EQ(ReadWhilePumping(newPeer.Get(), 5), "again") << "the block given to the new connection was lost";
    EXPECT_EQ(recorder.Count("Error"), 1u);
    EXPECT_GE(recorder.Count("SendComplete"), 1u) << "the failed run still ends with SendComplete";
}

INSTANTIATE_TEST_SUITE_P(Modes, SendRetryFromErrorTest, testing::Values(kThreadMode, kTimerMode), ModeName);

}

}  // namespace pondmark
