// SendData and DisConnect called from inside each event handler, as the examples do, in both
// pump modes; and a peer that closes while its last bytes are still unread.

#include "tests/examples/ComponentSupport.h"
#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <tuple>

namespace pondmark {

namespace exampletest {
namespace {

enum class Event { Connect, DataArrival, SendProgress, SendComplete, DisConnect };
enum class Call { SendData, DisConnect };

// One case of the table: in the handler of `event`, make `call`. Bytes sent to bring the event
// about count towards peerReads as well, so SendData inside SendProgress expects "firsthello".
struct Row {
    Event event;
    Call call;
    // What the peer reads: exactly this for SendData, this and then the close for DisConnect.
    std::string peerReads;
};

// The words become part of the generated test names, which googletest accepts only if they consist
// of letters, digits and underscores.
const char* EventName(Event event)
{
    switch (event) {
    case Event::Connect: return "Connect";
    case Event::DataArrival: return "DataArrival";
    case Event::SendProgress: return "SendProgress";
    case Event::SendComplete: return "SendComplete";
    case Event::DisConnect: return "DisConnect";
    }
    return "";
}

// The bool of the tuple is true for timer mode and false for thread mode.
class EventHandlerCallsTest : public testing::TestWithParam<std::tuple<Row, bool>> { };

// Connects the component to a local listener, provokes the row's event, and lets that event's
// handler make the row's call. A second thread reads as the peer, so the result is judged by what
// really crossed the connection and not only by the component's state.
TEST_P(EventHandlerCallsTest, TakesEffectFromInsideTheHandler)
{
    const auto& [row, timerMode] = GetParam();
    PeerListener peer;
    OwnerWindow window;
    EventRecorder events;
    auto component = runtime::MakeRef<clsWinSock>();
    component->NonBlokingMode(timerMode ? 1 : 0);

    // A SendData made inside SendProgress or SendComplete leads to further events of that kind.
    // Without this flag each of them would send another "hello" and the peer's bytes would no
    // longer match the row. It is atomic because the handler may run on another thread than the
    // test's.
    std::atomic<bool> called { false };
    std::atomic<bool> returned { false };  // the call has returned, on whichever thread it ran
    const auto act = [&, call = row.call] {
        if (called.exchange(true))
            return;  // once, in the first event of its kind
        if (call == Call::SendData)
            component->SendData(runtime::Variant::FromText(u"hello"));
        else
            component->DisConnect();
        // Set after the call and before Wake, so a loop that Wake rouses already finds it true.
        returned = true;
        Wake();
    };
    // Only the handler under test gets the call. The DataArrival handler ignores the byte count
    // and takes nothing, so "ping" stays unread in the component.
    switch (row.event) {
    case Event::Connect: events.onConnect = act; break;
    case Event::DataArrival: events.onDataArrival = [&](std::int32_t) { act(); }; break;
    case Event::SendProgress: events.onSendProgress = [&](std::int32_t, std::int32_t) { act(); }; break;
    case Event::SendComplete: events.onSendComplete = act; break;
    case Event::DisConnect: events.onDisConnect = act; break;
    }
    // The handlers and the listener are in place before Connect, so even the first event of the
    // connection reaches them.
    component->AddListener(&events);
    component->Owner(window.Handle());
    component->Connect(u"127.0.0.1", peer.Port());
    // This can succeed before the component's loop has run, since the kernel completes the
    // handshake for a listening socket by itself.
    const Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    ASSERT_TRUE(PumpUntil([&] { return events.Count("Connect") == 1; }));

    // Bring the event about.
    switch (row.event) {
    // Nothing to do, because the wait for the Connect event has already brought it about.
    case Event::Connect: break;
    case Event::DataArrival: ASSERT_TRUE(WriteAll(connection.Get(), "ping")); break;
    case Event::SendProgress:
    // One send leads to both events. Its "first" is the reason why the expected bytes of these
    // rows begin with that word.
    case Event::SendComplete: component->SendData(runtime::Variant::FromText(u"first")); break;
    // Only the peer's sending side is shut down. It can still read, which is how the "hello" sent
    // from inside the DisConnect handler arrives.
    case Event::DisConnect: shutdown(connection.Get(), SHUT_WR); break;
    }

    // The peer reads on its own thread while this one runs the component's loop.
    std::atomic<bool> read { false };
    // A plain string is enough, as this thread looks at it only after the join.
    std::string got;
    std::thread reader([&] {
        // After SendData the connection stays open and reading to the end would not return, so the
        // reader stops at the expected length, 10 bytes for "firsthello". After DisConnect it
        // reads to the end, which also proves the close.
        got = row.call == Call::SendData ? ReadExactly(connection.Get(), row.peerReads.size())
                                         : ReadToEnd(connection.Get());
        read = true;
        Wake();
    });
    // The peer may see the close while DisConnect, on the worker, is still finishing.
    EXPECT_TRUE(PumpUntil([&] { return read.load() && returned.load(); }));
    // The check above is an EXPECT because an ASSERT would return past this join, and destroying a
    // thread that is still joinable ends the whole test program.
    reader.join();
    EXPECT_EQ(got, row.peerReads);
    if (row.call == Call::DisConnect) {
        EXPECT_EQ(component->SocketHandle(), -1);
        EXPECT_EQ(component->State(), wskClosed);
    }
    EXPECT_TRUE(events.Errors().empty());
    component->RemoveListener(&events);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, EventHandlerCallsTest,
    testing::Combine(testing::Values(Row { Event::Connect, Call::SendData, "hello" },
                                     Row { Event::Connect, Call::DisConnect, "" },
                                     Row { Event::DataArrival, Call::SendData, "hello" },
                                     Row { Event::DataArrival, Call::DisConnect, "" },
                                     Row { Event::SendProgress, Call::SendData, "firsthello" },
                                     Row { Event::SendProgress, Call::DisConnect, "first" },
                                     Row { Event::SendComplete, Call::SendData, "firsthello" },
                                     Row { Event::SendComplete, Call::DisConnect, "first" },
                                     Row { Event::DisConnect, Call::SendData, "hello" },
                                     Row { Event::DisConnect, Call::DisConnect, "" }),
                     testing::Bool()),
    [](const auto& row) {
        // The row SendProgress with SendData and true becomes "SendProgressSendDataTimerMode". Ten
        // rows in two modes give twenty distinct names.
        const Row& r = std::get<0>(row.param);
        return std::string(EventName(r.event)) + (r.call == Call::SendData ? "SendData" : "DisConnect")
            + (std::get<1>(row.param) ? "TimerMode" : "ThreadMode");
    });

// The connection is refused, and the Error handler then sends and disconnects on the failed
// component. Neither call may raise a second Error.
TEST(ErrorHandlerCallsTest, SendDataAndDisConnectInsideErrorLeaveOneReportAndNoSocket)
{
    std::uint16_t port = 0;
    const Fd reserved = ReserveClosedPort(port);
    OwnerWindow window;
    EventRecorder events;
    auto component = runtime::MakeRef<clsWinSock>();
    component->AddListener(&events);
    component->Owner(window.Handle());
    std::atomic<int> calls { 0 };
    // The Error handler runs while the failed connection still has its socket.
    events.onError = [&](std::int16_t, runtime::Boolean&, std::u16string&, std::u16string&, std::int32_t&) {
        ++calls;
        component->SendData(runtime::Variant::FromText(u"never sent"));
        component->DisConnect();
    };
    component->Connect(u"127.0.0.1", port);
    ASSERT_TRUE(PumpUntil([&] { return !events.Errors().empty(); }));
    // 10061 is WSAECONNREFUSED. Comparing the whole vector also fails the test if a further error
    // was recorded.
    EXPECT_EQ(events.ErrorNumbers(), std::vector<std::int16_t> { 10061 });
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(component->SocketHandle(), -1);
    EXPECT_EQ(component->State(), wskClosed);
    component->RemoveListener(&events);
}

// The component disconnects itself in the middle of its own offer, and both the listening socket
// and the offered connection must be gone afterwards.
TEST(ConnectionRequestHandlerCallsTest, DisConnectOfTheListeningComponentInsideTheOfferClosesBoth)
{
    OwnerWindow window;
    EventRecorder events;
    runtime::Ref<clsWinSock> listening = ListenOnLoopback(window.Handle(), events);
    events.onConnectionRequest = [&](std::intptr_t) {
        listening->SendData(runtime::Variant::FromText(u"ignored"));  // a listening socket sends nothing
        listening->DisConnect();
    };
    // The port is asked for before the loop runs, while the listening socket still exists; the
    // handler closes it.
    const Fd client = ConnectPeer(BoundPortOf(*listening));
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(PumpUntil([&] { return events.Count("ConnectionRequest") == 1; }));
    EXPECT_EQ(ReadToEnd(client.Get()), "");  // the offer nobody took is closed
    EXPECT_EQ(listening->SocketHandle(), -1);
    EXPECT_EQ(listening->State(), wskClosed);
    EXPECT_TRUE(events.Errors().empty());
    listening->RemoveListener(&events);
}

TEST(PeerCloseTest, BytesStillUnreadAreAllAnnouncedBeforeTheCloseAndStayReadable)
{
    PeerListener peer;
    OwnerWindow window;
    EventRecorder events;  // takes nothing in DataArrival
    auto component = runtime::MakeRef<clsWinSock>();
    component->AddListener(&events);
    component->Owner(window.Handle());
    component->Connect(u"127.0.0.1", peer.Port());

    std::string last(300000, '\0');  // more than one read takes
    PatternStream(5).Fill(last);
    {
        // The inner scope closes the peer's end right after the last byte is written, so the close
        // is already on its way when the loop below starts.
        const Fd connection = peer.Accept();
        ASSERT_TRUE(connection.Valid());
        ASSERT_TRUE(WriteAll(connection.Get(), last));
    }
    ASSERT_TRUE(PumpUntil([&] { return events.Count("DisConnect") == 1; }));
    // The total noted at the DisConnect event must already be the full 300000, so no byte may be
    // announced after it. TakeAll then shows that the close did not discard them.
    EXPECT_EQ(events.BytesTotalAtDisConnect(), static_cast<std::int32_t>(last.size()));
    EXPECT_TRUE(TakeAll(*component) == last);
    component->RemoveListener(&events);
}

}
}

}  // namespace pondmark
