/*
 * Checks that NoDelay and KeepAlive reach the real socket, and that a server's port can be taken
 * again right after the server has gone. The option tests run once for each Property, which pairs
 * the component's accessors with the option's level and number, so what the component says can be
 * held against what getsockopt says. The setting belongs to the component and not to a socket: it
 * outlives DisConnect and is put on sockets made or adopted later. The restart test runs several
 * components on one owner window, each routed to it before it is used.
 */
#include "socket/clsWinSock.h"

#include "platform/winsock/Winsock.h"
#include "tests/socket/ConnectedFixture.h"
#include "tests/socket/SocketTestSupport.h"
#include "tests/support/UnexpectedErrorGuard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pondmark {

using namespace sockettest;

namespace {

// NoDelay or KeepAlive, and the socket option behind it.
struct Property {
    const char* name;
    // The component uses one overloaded name for reading and writing, so each direction gets its
    // own function pointer; the lambdas below capture nothing and therefore convert to it.
    runtime::Boolean (*read)(const clsWinSock&);
    void (*write)(clsWinSock&, runtime::Boolean);
    int level;
    int option;
};

const Property kNoDelay { "NoDelay", [](const clsWinSock& component) { return component.NoDelay(); },
                          [](clsWinSock& component, runtime::Boolean value) { component.NoDelay(value); },
                          winsock::IPPROTO_TCP, winsock::TCP_NODELAY };
const Property kKeepAlive { "KeepAlive", [](const clsWinSock& component) { return component.KeepAlive(); },
                            [](clsWinSock& component, runtime::Boolean value) { component.KeepAlive(value); },
                            winsock::SOL_SOCKET, winsock::SO_KEEPALIVE };

void PrintTo(const Property& property, std::ostream* out)
{
    *out << property.name;
}

// The option on a socket as the layer reads it: 0 or 1; -1 when the socket cannot be asked.
int OptionOn(winsock::SOCKET socket, const Property& property)
{
    int value = -1;
    // getsockopt reads the size of the buffer from here and writes back the size it used.
    int length = sizeof value;
    if (winsock::getsockopt(socket, property.level, property.option, reinterpret_cast<char*>(&value), &length) != 0)
        return -1;
    return value;
}

class SocketOptionTest : public testing::TestWithParam<Property>, protected ConnectedFixture {
protected:
    // There is no SetUp to match: some tests have to write the setting before a socket exists, so
    // each test connects when it needs to.
    void TearDown() override { Disconnect(); }

    [[nodiscard]] const Property& Tested() const { return GetParam(); }
    [[nodiscard]] int OnTheSocket() const { return OptionOn(component->SocketHandle(), Tested()); }
};

TEST_P(SocketOptionTest, IsFalseAtFirstAndAnyValueButZeroSetsIt)
{
    EXPECT_EQ(Tested().read(*component), runtime::False);
    // Each value is a trap for a narrower check: 0x100 is lost when cut to a byte, 0x100 and -2
    // both have the lowest bit clear, and 1 and -2 must still read back as runtime::True and not
    // as themselves.
    const std::int16_t values[] = { runtime::True, 1, 0x100, -2 };
    for (const auto value : values) {
        SCOPED_TRACE(value);
        Tested().write(*component, value);
        EXPECT_EQ(Tested().read(*component), runtime::True);
        Tested().write(*component, runtime::False);
        EXPECT_EQ(Tested().read(*component), runtime::False);
    }
}

TEST_P(SocketOptionTest, AWriteAppliesToTheOpenConnectionAtOnce)
{
    ConnectWithMode(kThreadMode);
    // Read before the first write, so that the 1 below is known to come from the write and not
    // from the system's default.
    EXPECT_EQ(OnTheSocket(), 0);
    Tested().write(*component, runtime::True);
    EXPECT_EQ(OnTheSocket(), 1);
    Tested().write(*component, runtime::False);
    EXPECT_EQ(OnTheSocket(), 0);
}

TEST_P(SocketOptionTest, EverySocketMadeAfterwardsTakesIt)
{
    Tested().write(*component, runtime::True);
    ConnectWithMode(kThreadMode);
    EXPECT_EQ(OnTheSocket(), 1);

    // The next connection, and a listening socket, too.
    component->DisConnect();
    component->Connect(u"127.0.0.1", listener.Port());
    // Asked before the Connect event has been pumped, so the option must already be on the socket
    // when Connect returns, not only once the connection stands.
    EXPECT_EQ(OnTheSocket(), 1);
    // The count is 2 because ConnectWithMode already produced the first Connect event.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 2; }));
    component->DisConnect();
    component->Bind(0, u"127.0.0.1");
    component->Listen();
    ASSERT_EQ(component->State(), wskListening);
    EXPECT_EQ(OnTheSocket(), 1);
}

TEST_P(SocketOptionTest, AnAdoptedConnectionTakesTheAdoptersSettingNotItsListeners)
{
    struct Row {
        runtime::Boolean listening;
        runtime::Boolean adopting;
    };
    // The two settings are opposite in each row, because an accepted socket can start out with its
    // listener's options. In the first row the listener's socket must read 1 and the adopted one
    // 0, so the adopter has to clear the option as well as set it.
    const Row rows[] = { { runtime::True, runtime::False }, { runtime::False, runtime::True } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.adopting);
        const auto listening = runtime::MakeRef<clsWinSock>();
        const auto adopter = runtime::MakeRef<clsWinSock>();
        EventRecorder listeningEvents;
        UnexpectedErrorGuard adopterErrors;
        listening->AddListener(&listeningEvents);
        listening->AddListener(&errorGuard);
        adopter->AddListener(&adopterErrors);
        // Both components get their notifications through the owner window: the listener hears of
        // the request there, and the adopter of its connection.
        window.Route(listening);
        window.Route(adopter);
        Tested().write(*listening, row.listening);
        Tested().write(*adopter, row.adopting);
        listening->Bind(0, u"127.0.0.1");
        listening->Listen();
        ASSERT_EQ(listening->State(), wskListening);
        // Accept is called on the other component while the event is still running; the listener
        // keeps its own socket, which is asked again below.
        listeningEvents.onConnectionRequest = [&](std::intptr_t requestID) { adopter->Accept(requestID); };

        const Fd client = ConnectPeer(static_cast<std::uint16_t>(listening->BoundPort()));
        ASSERT_TRUE(client.Valid());
        ASSERT_TRUE(PumpUntil([&] { return adopter->State() == wskConnected; }));
        EXPECT_EQ(OptionOn(adopter->SocketHandle(), Tested()), row.adopting != 0 ? 1 : 0);
        EXPECT_EQ(OptionOn(listening->SocketHandle(), Tested()), row.listening != 0 ? 1 : 0);

        // The recorder and the guard live for one row only, so they are taken off before the next
        // row makes new ones.
        listening->RemoveListener(&listeningEvents);
        listening->RemoveListener(&errorGuard);
        adopter->RemoveListener(&adopterErrors);
        window.Unroute(adopter);
        window.Unroute(listening);
    }
}

TEST_P(SocketOptionTest, AFailureOnTheOpenSocketIsReportedAndTheSettingKept)
{
    ConnectWithMode(kThreadMode);
    errorGuard.ExpectErrors();
    // The socket goes behind the component's back: the layer no longer knows its handle.
    ASSERT_EQ(winsock::closesocket(component->SocketHandle()), 0);
    // The value is stored although the open socket refuses it; the refusal comes out as an Error
    // event and does not undo the write.
    Tested().write(*component, runtime::True);
    const auto errors = recorder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, winsock::WSAENOTSOCK);
    EXPECT_EQ(errors[0].stateDuringEvent, wskError);
    EXPECT_EQ(Tested().read(*component), runtime::True);

    // The next connection has it.
    component->DisConnect();
    // A new socket is made here and takes the stored setting without a second write.
    component->Connect(u"127.0.0.1", listener.Port());
    EXPECT_EQ(OnTheSocket(), 1);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Properties, SocketOptionTest, testing::Values(kNoDelay, kKeepAlive),
                         [](const auto& row) { return std::string(row.param.name); });

// A server that goes while a client is connected, and comes back on its port.
class RestartTest : public testing::Test {
protected:
    struct Server {
        runtime::Ref<clsWinSock> component = runtime::MakeRef<clsWinSock>();
        EventRecorder events;
    };
    void Bind(Server& server, std::uint16_t port)
    {
        // Recorder and route are in place before the Bind, so that an error raised by the Bind
        // itself is recorded.
        server.events.component = server.component.get();
        server.component->AddListener(&server.events);
        m_window.Route(server.component);
        server.component->Bind(port, u"127.0.0.1");
    }
    void TearDown() override
    {
        // Goes through all three servers even when the test stopped early, so it may also remove
        // listeners and routes that were never added.
        for (Server* server : { &m_first, &m_second, &m_third }) {
            server->component->RemoveListener(&server->events);
            m_window.Unroute(server->component);
        }
        m_window.Unroute(m_served);
    }

    // Declared first and so destroyed last, after the components that were routed to it.
    OwnerWindow m_window;
    Server m_first;
    Server m_second;
    Server m_third;
    runtime::Ref<clsWinSock> m_served = runtime::MakeRef<clsWinSock>();
};

TEST_F(RestartTest, ANewListenerTakesThePortAtOnceAndALiveOneKeepsIt)
{
    Bind(m_first, 0);
    m_first.component->Listen();
    ASSERT_EQ(m_first.component->State(), wskListening);
    const auto port = static_cast<std::uint16_t>(m_first.component->BoundPort());
    m_window.Route(m_served);
    // The connection goes to a component of its own, so that it and the listening socket can be
    // closed separately and in a chosen order.
    m_first.events.onConnectionRequest = [&](std::intptr_t requestID) { m_served->Accept(requestID); };
    Fd client = ConnectPeer(port);
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(PumpUntil([&] { return m_served->State() == wskConnected; }));

    // The server goes first, so its end of the connection is the one left closing (TIME_WAIT).
    m_served->DisConnect();
    m_first.component->DisConnect();
    // The client keeps its end open until it has seen the server's close; closing it earlier could
    // leave the waiting state on the client's side and the port free of it.
    ASSERT_TRUE(WaitForClose(client.Get()));
    client.Reset();

    Bind(m_second, port);
    // A plain bind to a port with a connection in TIME_WAIT is commonly refused as in use, so an
    // empty list shows that the component asks for the address to be reused.
    ASSERT_EQ(m_second.events.ErrorNumbers(), std::vector<std::int16_t> {});
    m_second.component->Listen();
    EXPECT_EQ(m_second.component->State(), wskListening);
    EXPECT_EQ(m_second.component->BoundPort(), port);
    // A real client is needed here: the state and port alone would not show that requests reach
    // the new listener.
    const Fd next = ConnectPeer(port);
    ASSERT_TRUE(next.Valid());
    EXPECT_TRUE(PumpUntil([&] { return m_second.events.Count("ConnectionRequest") == 1; }));

    // While it listens, the port is its own.
    Bind(m_third, port);
    // Reuse must stop at a live listener: the third Bind gets exactly one error and is left
    // closed, without a socket.
    EXPECT_EQ(m_third.events.ErrorNumbers(), std::vector<std::int16_t> { winsock::WSAEADDRINUSE });
    EXPECT_EQ(m_third.component->SocketHandle(), winsock::INVALID_SOCKET);
    EXPECT_EQ(m_third.component->State(), wskClosed);
}

}

}  // namespace pondmark
