/*
 * Checks how the component ends its sending direction while receiving goes on. The parameterised
 * tests start from a live loopback connection, once per sending mode, and compare what the peer
 * reads up to end of stream, and the errors recorded, with what was asked of the component. A
 * second fixture starts without a connection and covers ShutdownSend on an unconnected component
 * as well as BoundPort. Timer mode sends from messages this thread has to dispatch, so reading to
 * the end happens on a helper thread while this one pumps.
 */
#include "socket/clsWinSock.h"

#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// More than loopback's socket buffers hold, so that the pump is still at work when
// ShutdownSend comes.
constexpr std::size_t kLargeBlock = 8u << 20;

// SetUp connects before each test body runs, so the recorder's log already holds one Connect event
// when a test starts.
class ShutdownSendTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(GetParam()); }
    void TearDown() override { Disconnect(); }

    // Reads until the peer's end of stream on another thread while this one dispatches the
    // component's messages (timer mode sends from them).
    [[nodiscard]] std::string ReadToEndWhilePumping()
    {
        // Written by the reader alone and read here only after join, so it needs no lock.
        std::string received;
        std::atomic<bool> ended { false };
        std::thread reader([&] {
            received = ReadToEnd(peer.Get());
            // Set only once received is complete. Wake then makes PumpUntil look at its condition
            // again.
            ended.store(true);
            Wake();
        });
        const bool done = PumpUntil([&] { return ended.load(); });
        if (!done)
            testsupport::ShutdownBoth(peer.Get());  // turns a hang into a failure
        // Joined on both outcomes: destroying a thread that is still joinable would end the
        // process.
        reader.join();
        // EXPECT, since GoogleTest's fatal assertions cannot be used in a function that returns a
        // value. The caller still gets whatever was read.
        EXPECT_TRUE(done);
        return received;
    }
};

TEST_P(ShutdownSendTest, WithNothingQueuedThePeerSeesEndOfStreamAtOnce)
{
    component->ShutdownSend();
    EXPECT_EQ(ReadToEndWhilePumping(), "");
    EXPECT_TRUE(recorder.Errors().empty());
    // Only the sending direction has ended, so the connection still counts as open.
    EXPECT_EQ(component->State(), wskConnected);
}

TEST_P(ShutdownSendTest, BytesQueuedBeforeItAllArriveBeforeEndOfStream)
{
    // The seeds differ, so swapped or repeated blocks would show. The peer must get 8,388,608 +
    // 1,000 = 8,389,608 bytes before end of stream.
    const std::string first = Pattern(kLargeBlock, 3);
    const std::string second = Pattern(1000, 4);
    component->SendData(BytesOf(first));
    component->SendData(BytesOf(second));
    component->ShutdownSend();
    EXPECT_EQ(ReadToEndWhilePumping(), first + second);
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_P(ShutdownSendTest, CalledFromSendCompleteEndsTheStreamAfterTheRun)
{
    // The pump's last event: nothing follows it that could finish a shutdown left waiting.
    recorder.onSendComplete = [&] { component->ShutdownSend(); };
    const std::string data = Pattern(kLargeBlock, 5);
    component->SendData(BytesOf(data));
    EXPECT_EQ(ReadToEndWhilePumping(), data);
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_P(ShutdownSendTest, ABlockGivenFromSendCompleteBeforeItIsStillSent)
{
    // The tail may bring a SendComplete of its own. The first event finds false and goes on, a
    // later one finds true and returns, so nothing is sent after the shutdown.
    bool given = false;
    recorder.onSendComplete = [&] {
        if (std::exchange(given, true))
            return;
        // Given first, so that it counts as queued before the shutdown and the peer reads
        // "headtail", not just "head".
        component->SendData(BytesOf("tail"));
        component->ShutdownSend();
    };
    component->SendData(BytesOf("head"));
    EXPECT_EQ(ReadToEndWhilePumping(), "headtail");
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_P(ShutdownSendTest, ReceivingGoesOnAfterIt)
{
    component->ShutdownSend();
    ASSERT_EQ(ReadToEndWhilePumping(), "");
    ASSERT_TRUE(WriteAll(peer.Get(), "reply after the end"));
    // The reply is 19 characters of one byte each.
    ASSERT_TRUE(PumpUntil([&] { return component->BytesReceived() == 19; }));
    runtime::Variant data;
    std::int32_t length = 0;
    component->GetData(data, runtime::VT_BSTR, length);
    // Fatal, because the next check dereferences the pointer.
    ASSERT_NE(data.Text(), nullptr);
    EXPECT_EQ(*data.Text(), u"reply after the end");
    // Closing the peer ends the other direction too, which the component must tell with a
    // DisConnect.
    peer.Reset();
    EXPECT_TRUE(PumpUntil([&] { return recorder.Count("DisConnect") == 1; }));
}

TEST_P(ShutdownSendTest, SendDataAfterItIsReportedAsShutDown)
{
    errorGuard.ExpectErrors();
    component->ShutdownSend();
    // Once the peer has read to the end, the direction is known to be shut before the late block
    // is given.
    ASSERT_EQ(ReadToEndWhilePumping(), "");
    component->SendData(BytesOf("too late"));
    ASSERT_TRUE(PumpUntil([&] { return !recorder.Errors().empty(); }));
    const auto errors = recorder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, winsock::WSAESHUTDOWN);
}

TEST_P(ShutdownSendTest, SendDataWhileTheRunBeforeItIsUnderWayIsRefused)
{
    errorGuard.ExpectErrors();
    // From inside the run's first SendProgress: the run is certainly still under way, so the
    // direction is not shut yet when the late block comes.
    const std::string data = Pattern(kLargeBlock, 6);
    // Touched only inside the hook. SendProgress can come again as the run goes on, and without
    // this each one would add another refused block and another error.
    bool asked = false;
    recorder.onSendProgress = [&](std::int32_t, std::int32_t) {
        if (std::exchange(asked, true))
            return;
        component->ShutdownSend();
        component->SendData(BytesOf("late"));
    };
    component->SendData(BytesOf(data));
    // Everything queued before the request, then end of stream, and nothing of the late block.
    EXPECT_EQ(ReadToEndWhilePumping(), data);
    const auto errors = recorder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, winsock::WSAESHUTDOWN);
}

TEST_P(ShutdownSendTest, ASecondCallChangesNothing)
{
    component->ShutdownSend();
    component->ShutdownSend();
    EXPECT_EQ(ReadToEndWhilePumping(), "");
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_P(ShutdownSendTest, TheNextConnectionSendsAgain)
{
    component->ShutdownSend();
    ASSERT_EQ(ReadToEndWhilePumping(), "");
    component->DisConnect();
    peer.Reset();
    component->Connect(u"127.0.0.1", listener.Port());
    // Two, because SetUp's connection logged the first Connect and the log is never cleared.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 2; }));
    peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    // A shutdown still remembered from the earlier connection would refuse this block.
    component->SendData(BytesOf("again"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 5), "again");
    EXPECT_TRUE(recorder.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, ShutdownSendTest, testing::Values(kThreadMode, kTimerMode), ModeName);

// SetUp only attaches the recorder and routes the window's messages to the component; each test
// brings the component to the state it needs.
class UnconnectedTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Set before any event can come, since the recorder reads State through it.
        recorder.component = component.get();
        component->AddListener(&recorder);
        window.Route(component);
    }
    void TearDown() override
    {
        // The recorder is declared after the component and so destroyed before it; it has to be
        // detached while it still exists.
        component->RemoveListener(&recorder);
        window.Unroute(component);
    }

    OwnerWindow window;
    runtime::Ref<clsWinSock> component = runtime::MakeRef<clsWinSock>();
    EventRecorder recorder;
};

TEST_F(UnconnectedTest, WithoutASocketNeitherDoesAnything)
{
    component->ShutdownSend();
    EXPECT_EQ(component->BoundPort(), 0);
    // The empty log also shows that no Error event was raised.
    EXPECT_TRUE(recorder.Log().empty());
    EXPECT_EQ(component->State(), wskClosed);
}

TEST_F(UnconnectedTest, ShutdownSendOnASocketThatIsNotConnectedIsReported)
{
    // Bind gives the component a socket but no connection, which turns the silent case above into
    // a reported one.
    component->Bind(0, u"127.0.0.1");
    ASSERT_NE(component->SocketHandle(), winsock::INVALID_SOCKET);
    component->ShutdownSend();
    // Read without pumping first: the error has to be raised inside the ShutdownSend call itself.
    const auto errors = recorder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, winsock::WSAENOTCONN);
    EXPECT_EQ(errors[0].stateDuringEvent, wskError);
    // The report closes nothing, as after the component's other send failures.
    EXPECT_NE(component->SocketHandle(), winsock::INVALID_SOCKET);
}

TEST_F(UnconnectedTest, BoundPortTellsThePortTheSystemChose)
{
    // Port 0 leaves the choice to the system.
    component->LocalPort(0);
    component->Bind(0, u"127.0.0.1");
    ASSERT_NE(component->SocketHandle(), winsock::INVALID_SOCKET);
    const std::int32_t port = component->BoundPort();
    EXPECT_GT(port, 0);
    // The same answer by a separate route, getsockname on the component's socket.
    EXPECT_EQ(port, BoundAddressOf(component->SocketHandle()).port);
    EXPECT_EQ(component->LocalPort(), 0);  // LocalPort keeps its own meaning

    // A client connects to exactly that port once the component listens on it.
    component->Listen();
    Fd client = ConnectPeer(static_cast<std::uint16_t>(port));
    EXPECT_TRUE(client.Valid());
    EXPECT_TRUE(PumpUntil([&] { return recorder.Count("ConnectionRequest") == 1; }));
    component->DisConnect();
    EXPECT_EQ(component->BoundPort(), 0);
}

TEST_F(UnconnectedTest, BoundPortOfAConnectionIsItsLocalEnd)
{
    PeerListener listener;
    component->Connect(u"127.0.0.1", listener.Port());
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 1; }));
    const Fd peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    // Both name one port: what is local to the component is remote to the accepted peer.
    EXPECT_EQ(component->BoundPort(), RemotePortOf(peer.Get()));
}

}

}  // namespace pondmark
