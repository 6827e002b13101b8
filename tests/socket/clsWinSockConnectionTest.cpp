/*
 * Drives clsWinSock components against plain loopback peers through binding, listening,
 * connecting, host lookup, closing and the hand-over of accepted connections. Calls such as Bind
 * report their errors before they return, while connects, lookups, closes and offers arrive as
 * window messages, so those tests pump the queue until the recorder shows the event. The fixtures
 * give the component an owner window where one is needed and detach the recorder before anything
 * is destroyed. Late lookups are made repeatable by a resolver that holds its answers until the
 * test lets them go.
 */
#include "socket/clsWinSock.h"

#include "platform/winsock/Winsock.h"
#include "platform/win32/Window.h"
#include "platform/winsock/LookupTestHooks_p.h"
#include "tests/socket/SocketTestSupport.h"
#include "tests/support/HeldResolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// Kept in network byte order, the form in which BoundAddressOf gives the address it is compared
// with.
const std::uint32_t kLoopback = winsock::htonl(0x7F000001);  // 127.0.0.1

class ConnectionTest : public testing::Test {
protected:
    // The component has no owner window after this. Tests that need notifications route it
    // themselves, and the test of Listen without an owner depends on its absence.
    void SetUp() override
    {
        m_recorder.component = m_component.get();
        m_component->AddListener(&m_recorder);
    }
    // The recorder is declared after the component and so is destroyed before it; it has to be
    // detached here, or the component would outlive a listener it still knows.
    void TearDown() override
    {
        m_component->RemoveListener(&m_recorder);
        m_window.Unroute(m_component);
    }

    // Connects the component to a fresh loopback peer and returns the peer's end.
    Fd ConnectToPeer()
    {
        // Routing comes first because the Connect event is delivered through the window's
        // messages. A failed wait is only an EXPECT, since ASSERT cannot be used in a function
        // that returns a value; callers check the returned Fd with Valid().
        m_window.Route(m_component);
        m_component->Connect(u"127.0.0.1", m_peer.Port());
        EXPECT_TRUE(PumpUntil([&] { return m_recorder.Count("Connect") == 1; }));
        return m_peer.Accept();
    }

    OwnerWindow m_window;
    PeerListener m_peer;
    runtime::Ref<clsWinSock> m_component = runtime::MakeRef<clsWinSock>();
    EventRecorder m_recorder;
};

// Bind leaves State at wskClosed although a socket now exists, so SocketHandle is what tells the
// two situations apart. The LocalPort property still reads 1234 afterwards; the port really in use
// is asked of the socket itself.
TEST_F(ConnectionTest, BindKeepsStateAndLocalPort)
{
    m_component->LocalPort(1234);
    m_component->Bind(0, u"127.0.0.1");
    ASSERT_NE(m_component->SocketHandle(), -1);
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(m_component->LocalPort(), 1234);
    const BoundAddress bound = BoundAddressOf(m_component->SocketHandle());
    EXPECT_EQ(bound.address, kLoopback);
    EXPECT_NE(bound.port, 0);
    EXPECT_TRUE(m_recorder.Log().empty());
}

TEST_F(ConnectionTest, BindUsesTheLowSixteenBitsOfThePort)
{
    std::uint16_t port = 0;
    {
        // The inner scope gives the port back before Bind asks for it. Another process may take it
        // in between, which is what the message on the assertion is for.
        Fd probe = ReserveClosedPort(port);  // a port that was free a moment ago
    }
    m_component->Bind(0x10000 + port, u"127.1");
    ASSERT_NE(m_component->SocketHandle(), -1) << "the port was taken meanwhile";
    EXPECT_EQ(BoundAddressOf(m_component->SocketHandle()).port, port);
    EXPECT_EQ(BoundAddressOf(m_component->SocketHandle()).address, kLoopback);
}

// The existing socket is the guard here, not State, which is still wskClosed after Bind. Handle,
// port and State are compared with their earlier values, and the empty log shows that the refused
// calls raise no Error either.
TEST_F(ConnectionTest, OperationsThatNeedNoSocketDoNothingWhileOneExists)
{
    m_component->Bind(0, u"127.0.0.1");
    const winsock::SOCKET socket = m_component->SocketHandle();
    const std::uint16_t port = BoundAddressOf(socket).port;
    m_component->Bind(0, u"127.0.0.2");
    m_component->Connect(u"127.0.0.1", m_peer.Port());
    m_component->Accept(1);
    EXPECT_EQ(m_component->SocketHandle(), socket);
    EXPECT_EQ(BoundAddressOf(socket).port, port);
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_TRUE(m_recorder.Log().empty());
}

TEST_F(ConnectionTest, BindToAnAddressThatIsNotLocalIsReportedAndClosed)
{
    // Binding sends nothing; 192.0.2.1 (a documentation address) is on no interface here.
    m_component->Bind(0, u"192.0.2.1");
    // No pumping is needed: the Error event is raised inside Bind. State is wskError while the
    // handler runs and wskClosed once Bind has returned, with the socket gone.
    const auto errors = m_recorder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, winsock::WSAEADDRNOTAVAIL);
    EXPECT_EQ(errors[0].stateDuringEvent, wskError);
    EXPECT_EQ(m_component->SocketHandle(), -1);
    EXPECT_EQ(m_component->State(), wskClosed);
}

TEST_F(ConnectionTest, ListenAfterBindUsesTheBoundSocket)
{
    m_window.Route(m_component);
    m_component->Bind(0, u"127.0.0.1");
    const winsock::SOCKET socket = m_component->SocketHandle();
    m_component->Listen();
    EXPECT_EQ(m_component->SocketHandle(), socket);
    EXPECT_EQ(m_component->State(), wskListening);
    EXPECT_TRUE(m_recorder.Log().empty());

    // The client connects without the component's thread dispatching anything, because the kernel
    // completes the handshake for a socket that listens.
    Fd client = ConnectPeer(BoundAddressOf(socket).port);
    EXPECT_TRUE(client.Valid());
}

// The component is deliberately not routed, so Listen has no window to send its notifications to.
// The failure also closes the socket that Bind had made.
TEST_F(ConnectionTest, ListenWithoutAnOwnerReportsOnceAndCloses)
{
    m_component->Bind(0, u"127.0.0.1");
    m_component->Listen();
    EXPECT_EQ(m_recorder.Errors().size(), 1u);
    EXPECT_EQ(m_component->SocketHandle(), -1);
    EXPECT_EQ(m_component->State(), wskClosed);
}

TEST_F(ConnectionTest, ListenOnAConnectedComponentIsReportedAndClosesTheConnection)
{
    Fd peer = ConnectToPeer();
    ASSERT_TRUE(peer.Valid());
    // Unlike Bind, Connect and Accept, which ignore an existing socket, Listen tries to use it.
    // The failure costs the connection: the peer reads the end of the stream with no bytes before
    // it.
    m_component->Listen();
    const auto errors = m_recorder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, winsock::WSAEISCONN);
    EXPECT_EQ(m_component->SocketHandle(), -1);
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(ReadToEnd(peer.Get()), "");
}

TEST_F(ConnectionTest, ConnectToADottedAddressGoesStraightToConnecting)
{
    m_window.Route(m_component);
    m_component->Connect(u"127.0.0.1", m_peer.Port());
    // Checked before any message is dispatched, so this is the state Connect itself leaves. A host
    // name would give wskResolvingHost here instead.
    EXPECT_EQ(m_component->State(), wskConnecting);
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("Connect") == 1; }));
    EXPECT_EQ(m_component->State(), wskConnected);
    Fd peer = m_peer.Accept();
    ASSERT_TRUE(peer.Valid());
    // The port the peer sees as remote is the component's own local port, which proves that the
    // accepted connection is this component's and not some other client's.
    EXPECT_EQ(RemotePortOf(peer.Get()), BoundAddressOf(m_component->SocketHandle()).port);
    // Connect leaves the defaults alone.
    EXPECT_EQ(m_component->RemoteHost(), u"");
    EXPECT_EQ(m_component->RemotePort(), 0);
    EXPECT_EQ(m_component->RemoteHostIP(), u"");
}

// An empty host and port 0 are what select the RemoteHost and RemotePort properties. RemotePort is
// reduced like Bind's port: with a peer on 40000 it holds 105536, and 40000 is dialled.
TEST_F(ConnectionTest, ConnectWithoutHostAndPortTakesTheDefaults)
{
    m_window.Route(m_component);
    m_component->RemoteHost(u"127.0.0.1");
    m_component->RemotePort(0x10000 + m_peer.Port());  // the low 16 bits are the port
    m_component->Connect(u"", 0);
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("Connect") == 1; }));
    EXPECT_TRUE(m_peer.Accept().Valid());
}

TEST_F(ConnectionTest, ARefusedConnectionIsReportedAndLeavesNoSocket)
{
    std::uint16_t port = 0;
    // The Fd is held until the test ends, unlike the probe in the Bind test, so that nobody else
    // can start listening on the port while the connection is tried.
    Fd reserved = ReserveClosedPort(port);
    m_window.Route(m_component);
    m_component->Connect(u"127.0.0.1", port);
    ASSERT_TRUE(PumpUntil([&] { return !m_recorder.Errors().empty(); }));
    const auto errors = m_recorder.Errors();
    EXPECT_EQ(errors[0].number, winsock::WSAECONNREFUSED);
    EXPECT_EQ(errors[0].stateDuringEvent, wskError);
    EXPECT_EQ(m_component->SocketHandle(), -1);
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(m_recorder.Count("Connect"), 0u);
}

bool HostsFileMapsLocalhostToLoopback()
{
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream fields(line);
        std::string address;
        std::string name;
        fields >> address;
        if (!address.starts_with("127."))
            continue;
        while (fields >> name)
            if (name == "localhost")
                return true;
    }
    return false;
}

TEST_F(ConnectionTest, ConnectToAHostNameResolvesFirst)
{
    // The lookup must not leave this machine: only a name the hosts file answers will do.
    if (!HostsFileMapsLocalhostToLoopback())
        GTEST_SKIP() << "/etc/hosts does not map localhost to a loopback address";
    m_window.Route(m_component);
    // The default host differs from the one passed to Connect. This shows both that the argument
    // wins and that resolving it does not overwrite the property.
    m_component->RemoteHost(u"192.0.2.1");
    m_component->Connect(u"localhost", m_peer.Port());
    EXPECT_EQ(m_component->State(), wskResolvingHost);
    // An Error also ends the wait, so a failed lookup shows up at once in the checks below instead
    // of after the timeout.
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("Connect") == 1 || !m_recorder.Errors().empty(); }));
    EXPECT_EQ(m_recorder.Count("Connect"), 1u);
    EXPECT_EQ(m_component->State(), wskConnected);
    EXPECT_EQ(m_component->RemoteHost(), u"192.0.2.1");
    EXPECT_TRUE(m_peer.Accept().Valid());
}

// Lookup completions that reached the window's own procedure, which the router calls after the
// components: once one is counted, the component has had it.
std::atomic<int> g_lookupCompletions { 0 };

win32::LRESULT CountLookupCompletions(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                      win32::LPARAM lParam)
{
    if (message == WSKMSG_HOSTBYNAME)
        ++g_lookupCompletions;
    return win32::DefWindowProc(window, message, wParam, lParam);
}

// What the caller does after DisConnect, while the lookup of its first attempt still resolves.
enum class AfterDisConnect { Nothing, ConnectsToAnAddress, LooksUpAgain };

struct LateLookupRow {
    const char* name;
    AfterDisConnect then;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const LateLookupRow& row, std::ostream* out)
{
    *out << row.name;
}

class LateLookupTest : public testing::TestWithParam<LateLookupRow> {
protected:
    // This window has its own procedure instead of OwnerWindow's, so that lookup completions can
    // be counted. The counter is global and must be set back, or one row would see the completions
    // of the row before.
    void SetUp() override
    {
        if (!HostsFileMapsLocalhostToLoopback())
            GTEST_SKIP() << "/etc/hosts does not map localhost to a loopback address";
        g_lookupCompletions = 0;
        m_window = win32::CreateWindow(&CountLookupCompletions);
        ASSERT_NE(m_window, 0);
        m_recorder.component = m_component.get();
        m_component->AddListener(&m_recorder);
        m_component->Owner(m_window);
    }
    // Runs after a skip or a failed assertion in SetUp too, hence the test for a window of 0. The
    // component is released while its owner window still exists.
    void TearDown() override
    {
        m_component->RemoveListener(&m_recorder);
        m_component = nullptr;
        if (m_window != 0)
            (void)win32::DestroyWindow(m_window);
    }

    // Declared first, so it exists before the component can ask for a lookup and is destroyed only
    // after the other members.
    HeldResolver m_resolver;
    win32::HWND m_window { 0 };
    PeerListener m_peer;
    runtime::Ref<clsWinSock> m_component = runtime::MakeRef<clsWinSock>();
    EventRecorder m_recorder;
};

// DisConnect does not cancel a lookup; when it completes, the attempt that asked for it has
// gone: no event, no change of State, no connection, and a newer attempt goes on undisturbed.
TEST_P(LateLookupTest, FindsItsAttemptGoneAndDoesNothing)
{
    m_component->Connect(u"localhost", m_peer.Port());
    // Waits until the lookup has really reached the resolver. Otherwise DisConnect could come
    // before the lookup had started, and the case of a late answer would not be tested.
    ASSERT_TRUE(m_resolver.WaitUntilAsked(1, kSafetyTimeout));
    m_component->DisConnect();
    ASSERT_EQ(m_component->State(), wskClosed);

    switch (GetParam().then) {
    case AfterDisConnect::Nothing:
        break;
    case AfterDisConnect::ConnectsToAnAddress:
        m_component->Connect(u"127.0.0.1", m_peer.Port());
        ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("Connect") == 1; }));
        break;
    case AfterDisConnect::LooksUpAgain:
        m_component->Connect(u"localhost", m_peer.Port());
        // The count runs on from the first attempt: 2 means that both lookups are now held at the
        // same time.
        ASSERT_TRUE(m_resolver.WaitUntilAsked(2, kSafetyTimeout));
        break;
    }
    // Until here no held lookup could answer, so the newer attempt was always under way first. In
    // the LooksUpAgain row two lookups are let go but one completion is counted.
    m_resolver.Release();
    // Only the newest attempt's lookup is still wanted (a new lookup cancels the one before).
    ASSERT_TRUE(PumpUntil([&] { return g_lookupCompletions == 1; }));

    if (GetParam().then == AfterDisConnect::Nothing) {
        EXPECT_TRUE(m_recorder.Log().empty());
        EXPECT_EQ(m_component->State(), wskClosed);
        EXPECT_EQ(m_component->SocketHandle(), -1);
        return;
    }
    // In the ConnectsToAnAddress row this already holds and returns at once; in LooksUpAgain the
    // connection can only be made after the completion counted above.
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("Connect") == 1; }));
    EXPECT_EQ(m_recorder.Log(), std::vector<std::string> { "Connect" });
    EXPECT_EQ(m_component->State(), wskConnected);
    EXPECT_TRUE(m_peer.Accept().Valid());
    // One connection, made once.
    EXPECT_FALSE(m_peer.TryAccept().Valid());
}

// A lookup left running by DisConnect, then a new one: the release cancels the new one, and the
// old one must not write into the released component either (the sanitizers watch the buffer).
class LookupLeftRunning : public LateLookupTest { };

// The fixture is derived from a parameterised one, but a TEST_F has no row, so neither this body
// nor the inherited SetUp may call GetParam.
TEST_F(LookupLeftRunning, NeitherLookupCompletesAfterTheRelease)
{
    m_component->Connect(u"localhost", m_peer.Port());
    ASSERT_TRUE(m_resolver.WaitUntilAsked(1, kSafetyTimeout));
    m_component->DisConnect();
    m_component->Connect(u"localhost", m_peer.Port());
    ASSERT_TRUE(m_resolver.WaitUntilAsked(2, kSafetyTimeout));
    m_component->RemoveListener(&m_recorder);
    // Assigning the new component drops the fixture's reference to the old one while both lookups
    // are held. The replacement gets the recorder so that TearDown finds a component to detach it
    // from; it starts no lookup itself.
    m_component = runtime::MakeRef<clsWinSock>();
    m_component->AddListener(&m_recorder);

    m_resolver.Release();
    // The workers must have ended before the queue is looked at; a count of 0 taken earlier could
    // just mean that an answer was still on its way.
    winsock::detail::WaitForLookupWorkers();
    // Whatever a worker handed over is posted, and dispatched, while the queue is looked at.
    PumpPending();
    EXPECT_EQ(g_lookupCompletions, 0);
    EXPECT_TRUE(m_recorder.Log().empty());
}

INSTANTIATE_TEST_SUITE_P(LateLookup, LateLookupTest,
                         testing::Values(LateLookupRow { "Nothing", AfterDisConnect::Nothing },
                                         LateLookupRow { "ConnectsToAnAddress", AfterDisConnect::ConnectsToAnAddress },
                                         LateLookupRow { "LooksUpAgain", AfterDisConnect::LooksUpAgain }),
                         [](const testing::TestParamInfo<LateLookupRow>& row) { return std::string(row.param.name); });

// No held resolver is needed here: the result reaches the component as a message, and this thread
// dispatches none between Connect and the release, so the component still counts as resolving.
TEST_F(ConnectionTest, ReleaseWithALookupPendingCancelsIt)
{
    if (!HostsFileMapsLocalhostToLoopback())
        GTEST_SKIP() << "/etc/hosts does not map localhost to a loopback address";
    auto doomed = runtime::MakeRef<clsWinSock>();
    m_window.Route(doomed);
    doomed->Connect(u"localhost", m_peer.Port());
    ASSERT_EQ(doomed->State(), wskResolvingHost);
    m_window.Unroute(doomed);
    doomed = nullptr;

    // A lookup started afterwards completes normally; the cancelled one wrote into nothing
    // and posted nothing meanwhile (the sanitizers watch the freed buffer).
    m_window.Route(m_component);
    m_component->Connect(u"localhost", m_peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("Connect") == 1; }));
    EXPECT_TRUE(m_peer.Accept().Valid());
}

// The log ends with Connect alone: a close the component asks for itself raises no DisConnect
// event. The queue is pumped first so that a late notification would have had its chance to
// appear.
TEST_F(ConnectionTest, DisConnectClosesOnceAndTwiceDoesNothing)
{
    Fd peer = ConnectToPeer();
    ASSERT_TRUE(peer.Valid());
    m_component->DisConnect();
    EXPECT_EQ(m_component->SocketHandle(), -1);
    EXPECT_EQ(m_component->State(), wskClosed);
    m_component->DisConnect();
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(ReadToEnd(peer.Get()), "");
    PumpPending();
    EXPECT_EQ(m_recorder.Log(), std::vector<std::string> { "Connect" });
}

TEST_F(ConnectionTest, APeersCloseRaisesDisConnectAndKeepsTheSocket)
{
    Fd peer = ConnectToPeer();
    ASSERT_TRUE(peer.Valid());
    const winsock::SOCKET socket = m_component->SocketHandle();
    peer.Reset();
    // The handler sees wskClosing, and State becomes wskClosed only after it has returned. The
    // handle outlives both, so State alone does not tell whether the component can be used again.
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("DisConnect") == 1; }));
    EXPECT_EQ(m_recorder.StateSeenByDisConnect(), wskClosing);
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(m_component->SocketHandle(), socket);
    // Until DisConnect closes it, the component cannot connect again.
    m_component->Connect(u"127.0.0.1", m_peer.Port());
    EXPECT_EQ(m_component->SocketHandle(), socket);
    m_component->DisConnect();
    EXPECT_EQ(m_component->SocketHandle(), -1);
}

// A listening component and the hand-over of its connections.
class HandOverTest : public ConnectionTest {
protected:
    // The base SetUp attaches the recorder, so it runs first. The component must be routed before
    // Listen, which fails without an owner. Bind asked for port 0, so the port clients need is
    // read back from the socket.
    void SetUp() override
    {
        ConnectionTest::SetUp();
        m_window.Route(m_component);
        m_component->Bind(0, u"127.0.0.1");
        m_component->Listen();
        ASSERT_EQ(m_component->State(), wskListening);
        m_port = BoundAddressOf(m_component->SocketHandle()).port;
    }

    std::uint16_t m_port { 0 };
};

TEST_F(HandOverTest, AcceptInTheHandlerTakesTheConnection)
{
    const auto adopter = runtime::MakeRef<clsWinSock>();
    EventRecorder adopterEvents;
    adopter->AddListener(&adopterEvents);
    m_window.Route(adopter);
    std::intptr_t offered = 0;
    // The adopter is routed before the offer arrives, because Accept needs an owner window. It has
    // to be called from inside this handler, the only time the requestID is valid.
    m_recorder.onConnectionRequest = [&](std::intptr_t requestID) {
        offered = requestID;
        adopter->Accept(requestID);
    };

    Fd client = ConnectPeer(m_port);
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("ConnectionRequest") == 1; }));
    EXPECT_EQ(adopter->State(), wskConnected);
    EXPECT_NE(adopter->SocketHandle(), -1);
    EXPECT_EQ(m_component->State(), wskListening);
    // The client's address and port are recorded on the listening component that made the offer;
    // the adopter's own RemoteHostIP stays empty.
    EXPECT_EQ(m_component->RemoteHostIP(), u"127.0.0.1");
    EXPECT_EQ(m_component->RemotePort(), LocalPortOf(client.Get()));
    EXPECT_EQ(adopter->RemoteHostIP(), u"");

    // The connection is the adopter's: bytes from the client reach it.
    ASSERT_TRUE(WriteAll(client.Get(), "hello"));
    ASSERT_TRUE(PumpUntil([&] { return adopterEvents.LastDataArrival() == 5; }));

    // The requestID is spent once the event is over.
    const auto late = runtime::MakeRef<clsWinSock>();
    m_window.Route(late);
    late->Accept(offered);
    EXPECT_EQ(late->SocketHandle(), -1);

    // adopterEvents is destroyed before adopter, the reverse of their declaration, so it has to be
    // detached first.
    adopter->RemoveListener(&adopterEvents);
    m_window.Unroute(adopter);
    m_window.Unroute(late);
}

// No handler is set, so the offer goes unanswered. The listener closes that connection only, keeps
// listening, and still shows the client's port in RemotePort afterwards.
TEST_F(HandOverTest, AnUntakenConnectionIsClosedAfterTheEvent)
{
    Fd client = ConnectPeer(m_port);
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("ConnectionRequest") == 1; }));
    EXPECT_EQ(ReadToEnd(client.Get()), "");
    EXPECT_EQ(m_component->RemotePort(), LocalPortOf(client.Get()));
    EXPECT_EQ(m_component->State(), wskListening);
}

TEST_F(HandOverTest, AcceptOnTheListeningComponentItselfDoesNothing)
{
    // The listening component already has a socket, so its Accept does nothing, and the offer ends
    // as one that nobody took.
    m_recorder.onConnectionRequest = [&](std::intptr_t requestID) { m_component->Accept(requestID); };
    Fd client = ConnectPeer(m_port);
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("ConnectionRequest") == 1; }));
    EXPECT_EQ(ReadToEnd(client.Get()), "");
    EXPECT_EQ(m_component->State(), wskListening);
}

TEST_F(HandOverTest, AcceptWithAValueThatNamesNoOfferIsIgnored)
{
    const auto adopter = runtime::MakeRef<clsWinSock>();
    EventRecorder adopterEvents;
    adopter->AddListener(&adopterEvents);
    // The adopter gets an owner window so that the values alone can be the reason nothing is
    // accepted; without one, Accept would fail even for a valid requestID.
    m_window.Route(adopter);
    std::intptr_t offered = 0;
    m_recorder.onConnectionRequest = [&](std::intptr_t requestID) {
        offered = requestID;
        // Made-up values, among them a real address: none is read through.
        for (const std::intptr_t bogus : { std::intptr_t { 0 }, std::intptr_t { -1 }, requestID + 1,
                                           reinterpret_cast<std::intptr_t>(&requestID) })
            adopter->Accept(bogus);
    };
    Fd client = ConnectPeer(m_port);
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("ConnectionRequest") == 1; }));
    EXPECT_EQ(adopter->SocketHandle(), -1);
    EXPECT_EQ(adopter->State(), wskClosed);
    EXPECT_TRUE(adopterEvents.Log().empty());
    EXPECT_EQ(ReadToEnd(client.Get()), "") << "nobody took it, so it was closed";
    adopter->RemoveListener(&adopterEvents);
    m_window.Unroute(adopter);
}

TEST_F(HandOverTest, AFailedAcceptClosesTheSocketOnce)
{
    // Without an owner window the adopter cannot ask for notifications: it reports that and
    // closes the socket itself; the listening component must not close it again.
    const auto adopter = runtime::MakeRef<clsWinSock>();
    EventRecorder adopterEvents;
    adopter->AddListener(&adopterEvents);
    m_recorder.onConnectionRequest = [&](std::intptr_t requestID) { adopter->Accept(requestID); };
    Fd client = ConnectPeer(m_port);
    ASSERT_TRUE(PumpUntil([&] { return m_recorder.Count("ConnectionRequest") == 1; }));
    // The single Error belongs to the adopter, which had already taken the socket over; the
    // listener reports none. A second close could hit an unrelated socket that had since been
    // given the same handle.
    EXPECT_EQ(adopterEvents.Errors().size(), 1u);
    EXPECT_EQ(adopter->SocketHandle(), -1);
    EXPECT_EQ(adopter->State(), wskClosed);
    EXPECT_TRUE(m_recorder.Errors().empty());
    EXPECT_EQ(ReadToEnd(client.Get()), "");
    adopter->RemoveListener(&adopterEvents);
}

}

}  // namespace pondmark
