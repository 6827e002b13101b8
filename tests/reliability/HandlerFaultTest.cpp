// A component released, or disconnected, from inside each of its own event handlers: on the
// window's thread, and on the send pump's worker for the pump's events in thread mode. The
// component (or the next one) goes on working, the peer sees the connection closed, and the
// sanitizers see no use after free and no race. A handler that fails (throws) instead passes
// its failure on to whoever called the component, and leaves it as the event would have:
// a peer's close still ends in wskClosed, a failed attempt still closed, blocks queued while
// connecting still sent, an offer nobody took still closed (reset, for the failure).

#include "platform/runtime/RuntimeError.h"
#include "socket/clsWinSock.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace pondmark {

using namespace reliability;

namespace {

enum class Event { Connect, DataArrival, DisConnect, Error, ConnectionRequest, SendProgress, SendComplete };
enum class Action { Release, DisConnect, Throw };

struct Row {
    Event event;
    std::int32_t mode;  // NonBlokingMode: 0 thread, 1 timer
    Action action;
};

std::string Name(Event event)
{
    switch (event) {
    case Event::Connect: return "Connect";
    case Event::DataArrival: return "DataArrival";
    case Event::DisConnect: return "DisConnect";
    case Event::Error: return "Error";
    case Event::ConnectionRequest: return "ConnectionRequest";
    case Event::SendProgress: return "SendProgress";
    case Event::SendComplete: return "SendComplete";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace. The
// action is left out here; the test's own name carries it.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << Name(row.event) << (row.mode == 0 ? " thread mode" : " timer mode");
}

class HandlerFaultTest : public testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        m_component->NonBlokingMode(GetParam().mode);
        m_component->AddListener(&m_log);
        m_window.Own(*m_component);
        const auto act = [this](Event event) {
            if (event != GetParam().event || m_acted.load())
                return;
            switch (GetParam().action) {
            case Action::Release: {
                m_component->RemoveListener(&m_log);
                runtime::Ref<clsWinSock> last = std::move(m_component);
                last = nullptr;
                break;
            }
            case Action::DisConnect:
                m_component->DisConnect();
                break;
            case Action::Throw:
                m_acted.store(true);
                Wake();
                throw runtime::RuntimeError(runtime::ErrorNumber::InvalidProcedureCall, "a failing handler");
            }
            m_acted.store(true);
            Wake();
        };
        m_log.onConnect = [act] { act(Event::Connect); };
        m_log.onDataArrival = [act](std::int32_t) { act(Event::DataArrival); };
        m_log.onDisConnect = [act] { act(Event::DisConnect); };
        m_log.onError = [act](std::int16_t, runtime::Boolean&, std::u16string&, std::u16string&, std::int32_t&) {
            act(Event::Error);
        };
        m_log.onConnectionRequest = [act](std::intptr_t) { act(Event::ConnectionRequest); };
        m_log.onSendProgress = [act](std::int32_t, std::int32_t) { act(Event::SendProgress); };
        m_log.onSendComplete = [act] { act(Event::SendComplete); };
    }
    void TearDown() override
    {
        if (m_component) {
            m_component->RemoveListener(&m_log);
        }
    }

    // Brings about the row's event; the peer's end of the connection, if there is one.
    Fd Provoke()
    {
        switch (GetParam().event) {
        case Event::Connect:
            m_component->Connect(u"127.0.0.1", m_peerListener.Port());
            // Queued while the connection is being made: it goes once it is made.
            if (GetParam().action == Action::Throw)
                m_component->SendData(runtime::Variant::FromText(u"early"));
            return m_peerListener.Accept();
        case Event::Error: {
            std::uint16_t port = 0;
            m_reserved = ReserveClosedPort(port);
            m_component->Connect(u"127.0.0.1", port);
            return Fd();
        }
        case Event::ConnectionRequest:
            m_component->Bind(0, u"127.0.0.1");
            m_component->Listen();
            return ConnectPeer(BoundPortOf(m_component->SocketHandle()));
        default:
            break;
        }
        m_component->Connect(u"127.0.0.1", m_peerListener.Port());
        Fd peer = m_peerListener.Accept();
        EXPECT_TRUE(PumpUntil([&] { return m_log.Count("Connect") == 1; }));
        switch (GetParam().event) {
        case Event::DataArrival:
            EXPECT_TRUE(WriteAll(peer.Get(), "data"));
            break;
        case Event::DisConnect:
            peer.Reset();
            break;
        default: {
            const std::string block = Pattern(200000, 9);
            m_component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(block.begin(), block.end())));
            break;
        }
        }
        return peer;
    }

    // After a handler that failed: what the event's own steps do after its handlers was done.
    void ExpectAsTheEventLeftIt(Fd& peer)
    {
        switch (GetParam().event) {
        case Event::Connect:
            EXPECT_EQ(m_component->State(), wskConnected);
            EXPECT_EQ(ReadWhilePumping(peer.Get(), 5), "early") << "the block queued while connecting never went";
            break;
        case Event::DataArrival:
            EXPECT_EQ(m_component->State(), wskConnected);
            EXPECT_EQ(m_component->BytesReceived(), 4);
            break;
        case Event::DisConnect:
            EXPECT_EQ(m_component->State(), wskClosed) << "left closing";
            break;
        case Event::Error:
            EXPECT_EQ(m_component->SocketHandle(), winsock::INVALID_SOCKET) << "the failed attempt left open";
            EXPECT_EQ(m_component->State(), wskClosed);
            break;
        case Event::ConnectionRequest:
            EXPECT_TRUE(WaitForClose(peer.Get())) << "the offer nobody took was left open";
            EXPECT_EQ(m_component->State(), wskListening);
            break;
        case Event::SendProgress:
        case Event::SendComplete:
            // The run ends; the pump is free for the next block.
            ASSERT_TRUE(PumpUntil([&] { return m_component->BytesQueued() == 0; }));
            m_component->SendData(runtime::Variant::FromText(u"next"));
            ASSERT_TRUE(PumpUntil([&] { return m_log.Count("SendComplete") >= 1 && m_component->BytesQueued() == 0; }));
            break;
        }
    }

    // Reads what comes, up to `count` bytes, while the window's thread goes on (the pump timer
    // of timer mode is on it).
    static std::string ReadWhilePumping(int fd, std::size_t count)
    {
        std::string bytes;
        (void)PumpUntil([&] {
            char buffer[4096];
            const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), MSG_DONTWAIT);
            if (got > 0)
                bytes.append(buffer, static_cast<std::size_t>(got));
            return bytes.size() >= count;
        });
        return bytes;
    }

    // A connection made afterwards carries bytes both ways.
    static void ExpectAConnectionWorks(clsWinSock& component, EventRecorder& log, PeerListener& listener)
    {
        // The fixture's recorder may already hold a Connect from Provoke. With a count of 1 the
        // wait below needs a second one, where a fixed target of 1 would be met at once.
        const auto connects = log.Count("Connect");
        component.Connect(u"127.0.0.1", listener.Port());
        Fd peer = listener.Accept();
        ASSERT_TRUE(peer.Valid());
        ASSERT_TRUE(PumpUntil([&] { return log.Count("Connect") > connects; }));
        ASSERT_TRUE(WriteAll(peer.Get(), "ping"));
        // Nothing takes the received data, so the count reaches exactly 4 only if the component
        // starts with an empty buffer.
        ASSERT_TRUE(PumpUntil([&] { return component.BytesReceived() == 4; }));
        component.SendData(runtime::Variant::FromText(u"pong"));
        std::string back;
        ASSERT_TRUE(PumpUntil([&] {
            char buffer[16];
            // The receive must not block, since this thread also has to keep pumping messages. A
            // try that yields nothing leaves `back` as it was, and "pong" may arrive in several
            // pieces.
            const ssize_t got = recv(peer.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                back.append(buffer, static_cast<std::size_t>(got));
            return back.size() >= 4;
        }));
        EXPECT_EQ(back, "pong");
        component.DisConnect();
    }

    OwnerWindow m_window;
    PeerListener m_peerListener;
    Fd m_reserved;
    runtime::Ref<clsWinSock> m_component = runtime::MakeRef<clsWinSock>();
    EventRecorder m_log;
    std::atomic<bool> m_acted { false };
};

TEST_P(HandlerFaultTest, TheComponentSurvivesAndSoDoesTheConnection)
{
    Fd peer = Provoke();
    ASSERT_TRUE(PumpUntil([&] { return m_acted.load(); })) << "the handler never ran, or its action never returned";
    PumpPending();
    if (GetParam().action == Action::Throw) {
        ExpectAsTheEventLeftIt(peer);
        m_component->DisConnect();
        ExpectAConnectionWorks(*m_component, m_log, m_peerListener);
        return;
    }
    if (peer.Valid() && GetParam().event != Event::DisConnect) {
        EXPECT_TRUE(WaitForClose(peer.Get())) << "the peer never saw the connection closed";
    }

    if (GetParam().action == Action::Release) {
        EXPECT_FALSE(m_component);
        auto next = runtime::MakeRef<clsWinSock>();
        EventRecorder log;
        next->NonBlokingMode(GetParam().mode);
        next->AddListener(&log);
        m_window.Own(*next);
        ExpectAConnectionWorks(*next, log, m_peerListener);
        next->RemoveListener(&log);
        return;
    }
    EXPECT_EQ(m_component->SocketHandle(), winsock::INVALID_SOCKET);
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(m_component->BytesReceived(), 0);
    ExpectAConnectionWorks(*m_component, m_log, m_peerListener);
}

std::vector<Row> AllRows()
{
    std::vector<Row> rows;
    for (const Event event : { Event::Connect, Event::DataArrival, Event::DisConnect, Event::Error, Event::ConnectionRequest,
                               Event::SendProgress, Event::SendComplete }) {
        for (const std::int32_t mode : { 0, 1 }) {
            for (const Action action : { Action::Release, Action::DisConnect, Action::Throw })
                rows.push_back(Row { event, mode, action });
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryHandler, HandlerFaultTest, testing::ValuesIn(AllRows()),
                         [](const testing::TestParamInfo<Row>& row) {
                             const char* action = row.param.action == Action::Release      ? "ReleaseIn"
                                                  : row.param.action == Action::DisConnect ? "DisConnectIn"
                                                                                           : "ThrowIn";
                             return action + Name(row.param.event)
                                 + (row.param.mode == 0 ? "_ThreadMode" : "_TimerMode");
                         });

}

}  // namespace pondmark
