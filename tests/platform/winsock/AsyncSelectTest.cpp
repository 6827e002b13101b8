/*
 * Checks which notifications WSAAsyncSelect posts for a socket, in what order and how often. Each
 * test selects events for a window, makes something happen on a loopback connection, then compares
 * the next event with the expected one and drains the queue to show that nothing else came. The
 * rule behind most of them is that an event is posted once and then stays quiet until a call
 * re-enables it: accept for FD_ACCEPT, recv for FD_READ, a send that would block for FD_WRITE, or
 * a new selection. Closing the socket or selecting no events silences it.
 */
#include "platform/winsock/Winsock.h"

#include "tests/platform/winsock/LayerFixture.h"
#include "tests/support/LoopbackPeers.h"

#include "platform/win32/MessageQueue.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using namespace winsock;
using u_long = winsock::u_long;
using u_short = winsock::u_short;
using winsocktest::AsAddress;
using winsocktest::Loopback;

constexpr win32::UINT kSelectMessage = win32::WM_USER + 1;
// What a connecting socket can meet; FD_ACCEPT is left out, as it belongs to listeners.
constexpr long kClientEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;

// The equality covers all three fields, so an expected event also pins the socket it came for and
// its error. Compared with an empty optional it is unequal, so an event that never comes fails the
// test.
struct Event {
    SOCKET socket { INVALID_SOCKET };
    int event { 0 };
    int error { 0 };
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& event, std::ostream* out)
{
    *out << "{socket " << event.socket << ", event " << event.event << ", error " << event.error << "}";
}

// wParam is the socket; the low word of lParam is the event and the high word the error. A refused
// connection has FD_CONNECT, 0x10, below and 10061, 0x274D, above: 0x274D0010.
Event EventOf(const win32::MSG& msg)
{
    return { static_cast<SOCKET>(msg.wParam), WSAGETSELECTEVENT(msg.lParam), WSAGETSELECTERROR(msg.lParam) };
}

// Owns the window that the tests select for, and turns its messages into Event values. NextEvent
// takes one message, EventsUpToNow takes what is left, so an empty result from the latter means
// that nothing more was posted.
class Notifications : public winsocktest::LayerTest {
protected:
    [[nodiscard]] win32::HWND Window() const noexcept { return m_window.Handle(); }

    std::optional<Event> NextEvent()
    {
        const auto msg = winsocktest::NextMessage(Window(), kSelectMessage);
        // No message came, which is an empty result and not an event with zeros.
        if (!msg)
            return std::nullopt;
        return EventOf(*msg);
    }

    std::vector<Event> EventsUpToNow()
    {
        std::vector<Event> events;
        for (const auto& msg : winsocktest::MessagesUpToNow(Window(), kSelectMessage))
            events.push_back(EventOf(msg));
        return events;
    }

    // A layer socket connected to a raw peer, selected for `events`; `peer` gets the far end.
    SOCKET ConnectedToRawPeer(testsupport::Fd& peer, long events)
    {
        // Needed only until the connection is accepted; the accepted one lives on without it.
        const testsupport::PeerListener listener;
        const std::uint16_t port = listener.Port();
        EXPECT_NE(port, 0);
        const auto s = winsock::socket(AF_INET, SOCK_STREAM, 0);
        const auto address = Loopback(port);
        // Connecting comes before selecting, while the socket still blocks, so the connection is
        // complete on return and no FD_CONNECT is involved.
        EXPECT_EQ(winsock::connect(s, AsAddress(address), sizeof address), 0) << WSAGetLastError();
        // The system finishes the handshake for a listening socket by itself, so connect can
        // return before this accept runs, all on one thread.
        peer = listener.Accept();
        EXPECT_TRUE(peer.Valid());
        // Selecting last means the caller sees events from a connected socket only. The caller
        // must close the socket that is returned.
        EXPECT_EQ(WSAAsyncSelect(s, Window(), kSelectMessage, events), 0);
        return s;
    }

    // Takes events until one of `event` comes; the others are dropped.
    std::optional<Event> NextEventOf(int event)
    {
        for (auto next = NextEvent(); next; next = NextEvent()) {
            if (next->event == event)
                return next;
        }
        return std::nullopt;
    }

private:
    winsocktest::TestWindow m_window;
};

TEST_F(Notifications, ConnectComesOnceAndThenWrite)
{
    const auto listener = winsocktest::ListenOnLoopback();
    const auto s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    // Selecting first makes the socket non-blocking, so the connect that follows reports its
    // outcome as a message.
    ASSERT_EQ(WSAAsyncSelect(s, Window(), kSelectMessage, kClientEvents), 0);
    const auto address = Loopback(listener.port);
    const int result = winsock::connect(s, AsAddress(address), sizeof address);
    // Loopback may connect at once or leave the attempt under way; both are right, and the error
    // is read only when the call failed.
    EXPECT_TRUE(result == 0 || WSAGetLastError() == WSAEWOULDBLOCK) << WSAGetLastError();

    // The order matters: a client may send on FD_WRITE, so it must have heard of the connection
    // first.
    EXPECT_EQ(NextEvent(), (Event { s, FD_CONNECT, 0 }));
    EXPECT_EQ(NextEvent(), (Event { s, FD_WRITE, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

// The address replaces the loopback one in the test, and the error is what the FD_CONNECT message
// must carry.
struct FailedConnect {
    const char* what;
    const char* address;
    bool unusedPort;  // otherwise port 0
    int error;
};

void PrintTo(const FailedConnect& row, std::ostream* out)
{
    *out << (row.what != nullptr ? row.what : "(null)");
}


class ConnectFailure : public Notifications, public ::testing::WithParamInterface<FailedConnect> { };

TEST_P(ConnectFailure, ComesAsConnectWithTheError)
{
    const auto& row = GetParam();
    const auto s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(WSAAsyncSelect(s, Window(), kSelectMessage, kClientEvents), 0);
    // An unused port has no listener behind it, so the connection is turned down; port 0 is no
    // destination at all.
    auto address = Loopback(row.unusedPort ? winsocktest::UnusedPort() : 0);
    address.sin_addr.s_addr = inet_addr(row.address);
    // On a non-blocking socket this fails either way, at once or with the attempt still under way.
    // The code is not looked at here, because the message must bring the real reason.
    EXPECT_EQ(winsock::connect(s, AsAddress(address), sizeof address), SOCKET_ERROR);

    EXPECT_EQ(NextEvent(), (Event { s, FD_CONNECT, row.error }));
    // No FD_WRITE and no FD_CLOSE follow a connection that was never made.
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
    EXPECT_EQ(closesocket(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ConnectFailure,
                         ::testing::Values(FailedConnect { "Refused", "127.0.0.1", true, WSAECONNREFUSED },
                                           FailedConnect { "PortZero", "127.0.0.1", false, WSAEADDRNOTAVAIL },
                                           FailedConnect { "AnyAddress", "0.0.0.0", true, WSAEADDRNOTAVAIL }),
                         [](const auto& row) { return std::string(row.param.what); });

TEST_F(Notifications, AcceptComesAgainOnlyAfterAccept)
{
    const auto listener = winsocktest::ListenOnLoopback();
    ASSERT_EQ(WSAAsyncSelect(listener.socket, Window(), kSelectMessage, FD_ACCEPT), 0);
    // Both connections are waiting before the first event is read, which makes it visible that two
    // of them bring only one FD_ACCEPT.
    const auto first = testsupport::ConnectPeer(listener.port);
    const auto second = testsupport::ConnectPeer(listener.port);
    ASSERT_TRUE(first.Valid() && second.Valid());

    EXPECT_EQ(NextEvent(), (Event { listener.socket, FD_ACCEPT, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});

    // Takes the first connection and re-enables the event; the second still waits, so the next
    // FD_ACCEPT comes at once.
    const auto accepted = winsock::accept(listener.socket, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(NextEvent(), (Event { listener.socket, FD_ACCEPT, 0 }));
    // This accept empties the backlog, so though the event is enabled again there is nothing to
    // announce.
    const auto acceptedToo = winsock::accept(listener.socket, nullptr, nullptr);
    ASSERT_NE(acceptedToo, INVALID_SOCKET);
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});

    EXPECT_EQ(closesocket(accepted), 0);
    EXPECT_EQ(closesocket(acceptedToo), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

// After an FD_ACCEPT the listener waits for what re-enables it; each of these brings the next.
struct AcceptReenabling {
    const char* what;
    // Runs after the first FD_ACCEPT, with the connection it announced still waiting.
    void (*reenable)(const winsocktest::Listener& listener, win32::HWND window, std::vector<testsupport::Fd>& peers);
};

// Runs one test body for each way of re-enabling, with the step itself taken from the row.
class AcceptComesAgain : public Notifications, public ::testing::WithParamInterface<AcceptReenabling> { };

TEST_P(AcceptComesAgain, After)
{
    const auto listener = winsocktest::ListenOnLoopback();
    ASSERT_EQ(WSAAsyncSelect(listener.socket, Window(), kSelectMessage, FD_ACCEPT), 0);
    // Kept here, outside the step, so that the far ends stay open until the test is over.
    std::vector<testsupport::Fd> peers;
    peers.push_back(testsupport::ConnectPeer(listener.port));
    ASSERT_TRUE(peers.back().Valid());
    // The first event must be taken and the queue empty before the step, or the next FD_ACCEPT
    // could not be put down to it.
    ASSERT_EQ(NextEvent(), (Event { listener.socket, FD_ACCEPT, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});

    // An ASSERT that fails inside the step leaves only the step; the checks after it still run.
    GetParam().reenable(listener, Window(), peers);
    EXPECT_EQ(NextEvent(), (Event { listener.socket, FD_ACCEPT, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {}) << "once per re-enabling";

    // Whatever the row did, one connection is left: the first two rows take one of two, the others
    // take none of one.
    const auto accepted = winsock::accept(listener.socket, nullptr, nullptr);
    EXPECT_NE(accepted, INVALID_SOCKET) << "a connection waits";
    EXPECT_EQ(closesocket(accepted), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

// The steps are lambdas without captures, which convert to the plain function pointer in the row;
// the listener, window and peers therefore come in as arguments.
INSTANTIATE_TEST_SUITE_P(
    Reenablings, AcceptComesAgain,
    ::testing::Values(
        // The backlog is empty after the accept; the next connection finds the listener armed.
        AcceptReenabling { "AnAcceptAndALaterConnection",
                           [](const winsocktest::Listener& listener, win32::HWND, std::vector<testsupport::Fd>& peers) {
                               // The waiting connection is taken before the next is made, so this
                               // accept leaves nothing behind and the event comes from the later
                               // arrival.
                               const auto taken = winsock::accept(listener.socket, nullptr, nullptr);
                               ASSERT_NE(taken, INVALID_SOCKET);
                               EXPECT_EQ(closesocket(taken), 0);
                               peers.push_back(testsupport::ConnectPeer(listener.port));
                               ASSERT_TRUE(peers.back().Valid());
                           } },
        // An accept that finds nothing changes nothing; the accept that takes one re-enables.
        AcceptReenabling { "AnAcceptWithAnotherWaiting",
                           [](const winsocktest::Listener& listener, win32::HWND, std::vector<testsupport::Fd>& peers) {
                               // The reverse order: the second connection arrives while the event
                               // is still disabled and must stay unannounced. The accept then
                               // takes the first, and the one left brings the event.
                               peers.push_back(testsupport::ConnectPeer(listener.port));
                               ASSERT_TRUE(peers.back().Valid());
                               const auto taken = winsock::accept(listener.socket, nullptr, nullptr);
                               ASSERT_NE(taken, INVALID_SOCKET);
                               EXPECT_EQ(closesocket(taken), 0);
                           } },
        // A new selection looks afresh at the connection still waiting.
        AcceptReenabling { "SelectingAgain",
                           [](const winsocktest::Listener& listener, win32::HWND window, std::vector<testsupport::Fd>&) {
                               // No accept at all: the same connection is announced a second time.
                               ASSERT_EQ(WSAAsyncSelect(listener.socket, window, kSelectMessage, FD_ACCEPT), 0);
                           } },
        AcceptReenabling { "SelectingNothingThenAcceptAgain",
                           [](const winsocktest::Listener& listener, win32::HWND window, std::vector<testsupport::Fd>&) {
                               // Selecting no events drops the old selection along with its memory
                               // of what was announced, and the second call begins anew.
                               ASSERT_EQ(WSAAsyncSelect(listener.socket, window, kSelectMessage, 0), 0);
                               ASSERT_EQ(WSAAsyncSelect(listener.socket, window, kSelectMessage, FD_ACCEPT), 0);
                           } }),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(Notifications, AnAcceptedSocketStartsWithTheListenersSelection)
{
    const auto listener = winsocktest::ListenOnLoopback();
    // FD_WRITE is of no use to the listener itself; it is there to be handed on to the accepted
    // socket.
    ASSERT_EQ(WSAAsyncSelect(listener.socket, Window(), kSelectMessage, FD_ACCEPT | FD_WRITE), 0);
    const auto peer = testsupport::ConnectPeer(listener.port);
    ASSERT_EQ(NextEvent(), (Event { listener.socket, FD_ACCEPT, 0 }));
    const auto accepted = winsock::accept(listener.socket, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    // Nothing was selected for the accepted socket, so this event can only come from what it took
    // over.
    EXPECT_EQ(NextEvent(), (Event { accepted, FD_WRITE, 0 }));
    // It is non-blocking like the listener.
    char byte = 0;
    // The peer has sent nothing, so a blocking socket would hang here instead of failing.
    EXPECT_EQ(winsock::recv(accepted, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(closesocket(accepted), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

TEST_F(Notifications, AnAcceptedSocketSelectedForAnotherWindowOfTheThreadNotifiesOnlyThatOne)
{
    const auto listener = winsocktest::ListenOnLoopback();
    // With FD_READ here the accepted socket starts out notifying the first window, which the later
    // selection has to undo.
    ASSERT_EQ(WSAAsyncSelect(listener.socket, Window(), kSelectMessage, FD_ACCEPT | FD_READ), 0);
    const auto peer = testsupport::ConnectPeer(listener.port);
    ASSERT_EQ(NextEvent(), (Event { listener.socket, FD_ACCEPT, 0 }));
    const auto accepted = winsock::accept(listener.socket, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);

    const winsocktest::TestWindow adopter;
    // A number of its own, so the adopter's messages cannot be mistaken for those of the
    // listener's window.
    constexpr win32::UINT kAdopterMessage = kSelectMessage + 1;
    // Replaces window, message and events together. The socket can take data, so the new selection
    // brings an FD_WRITE straight away.
    ASSERT_EQ(WSAAsyncSelect(accepted, adopter.Handle(), kAdopterMessage, FD_READ | FD_WRITE | FD_CLOSE), 0);
    const auto write = winsocktest::NextMessage(adopter.Handle(), kAdopterMessage);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(EventOf(*write), (Event { accepted, FD_WRITE, 0 }));

    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), "x"));
    const auto read = winsocktest::NextMessage(adopter.Handle(), kAdopterMessage);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(EventOf(*read), (Event { accepted, FD_READ, 0 }));
    // A socket that kept its first selection beside the new one would show up here with an
    // FD_READ.
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {}) << "the listener's window had the accepted socket's events";

    char byte = 0;
    EXPECT_EQ(winsock::recv(accepted, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(closesocket(accepted), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

TEST_F(Notifications, ReadComesAgainAfterARecvThatLeavesData)
{
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_READ | FD_CLOSE);
    // Six bytes now and three later, read two at a time, so data is left over after several of the
    // reads.
    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), "abcdef"));
    ASSERT_EQ(NextEvent(), (Event { s, FD_READ, 0 }));

    // More data, but no recv yet: no second FD_READ.
    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), "ghi"));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});

    std::string received;
    // With all nine bytes there, the reads give 2, 2, 2, 2 and 1, and an FD_READ is due after each
    // of the first four.
    char chunk[2];
    for (;;) {
        const int got = winsock::recv(s, chunk, sizeof chunk, 0);
        ASSERT_GT(got, 0) << WSAGetLastError();
        received.append(chunk, static_cast<std::size_t>(got));
        // Leaves before waiting again, because the read that takes the last byte brings no further
        // FD_READ.
        if (received.size() == 9)
            break;
        ASSERT_EQ(NextEvent(), (Event { s, FD_READ, 0 })) << "after " << received;
    }
    EXPECT_EQ(received, "abcdefghi");
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Notifications, AGracefulCloseComesOnceEveryByteIsRead)
{
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_READ | FD_CLOSE);
    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), "xyz"));
    // The end of the stream now waits behind three unread bytes, and the empty queue after the
    // FD_READ shows that it is not announced yet.
    testsupport::ShutdownSend(peer.Get());
    ASSERT_EQ(NextEvent(), (Event { s, FD_READ, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});

    char byte = 0;
    // Taking one byte of three leaves data, so FD_READ comes again and not FD_CLOSE.
    ASSERT_EQ(winsock::recv(s, &byte, 1, 0), 1);
    ASSERT_EQ(NextEvent(), (Event { s, FD_READ, 0 }));
    char rest[8];
    // The two bytes may come in one recv or two; FD_CLOSE waits until both are read.
    int left = 2;
    while (left > 0) {
        // Asks for no more than is left, so the count cannot go below zero.
        const int got = winsock::recv(s, rest, left, 0);
        ASSERT_GT(got, 0) << WSAGetLastError();
        left -= got;
        if (left > 0) {
            ASSERT_EQ(NextEvent(), (Event { s, FD_READ, 0 }));
        }
    }
    // An error of 0 marks a graceful end, unlike the reset further down.
    EXPECT_EQ(NextEvent(), (Event { s, FD_CLOSE, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
    EXPECT_EQ(closesocket(s), 0);
}

// A reader that takes a little on each FD_READ, as the socket component does, still gets
// every byte when the peer has closed long before it has read them, and FD_CLOSE after them.
TEST_F(Notifications, EveryByteComesBeforeTheCloseThoughManyWaitedWhenThePeerClosed)
{
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_READ | FD_CLOSE);
    // Less than loopback's buffers hold, so that all of it waits, and the close behind it,
    // before the first read.
    std::string sent(256 * 1024, '\0');
    // A period of 26 does not divide the 16 KiB read size: 16384 leaves a remainder of 4, so a
    // chunk lost or swapped would shift the letters and not pass unseen.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), sent));
    testsupport::ShutdownSend(peer.Get());
    std::string received;
    for (;;) {
        // An empty result ends the test through the assertion, so a missing event cannot keep the
        // loop going.
        const auto event = NextEvent();
        ASSERT_TRUE(event) << "after " << received.size() << " bytes";
        // The close ends the loop, whatever has been read by then; bytes it overtook show up in
        // the comparison at the end.
        if (event->event == FD_CLOSE) {
            EXPECT_EQ(event->error, 0);
            break;
        }
        ASSERT_EQ(event->event, FD_READ);
        char chunk[16 * 1024];
        const int got = winsock::recv(s, chunk, sizeof chunk, 0);
        // A read that yields nothing is let pass and the loop waits for the next event.
        if (got > 0)
            received.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(received.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both strings of 256 KiB.
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(closesocket(s), 0);
}

// A reader that paused (it did not recv on an FD_READ) and selects again is told at once of
// the bytes that wait, as Winsock does.
TEST_F(Notifications, SelectingAgainBringsAReadForBytesThatWait)
{
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_READ | FD_CLOSE);
    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), "waiting"));
    // The event is taken but the data is not, so without the new selection no second FD_READ would
    // be due.
    ASSERT_EQ(NextEvent(), (Event { s, FD_READ, 0 }));
    ASSERT_EQ(WSAAsyncSelect(s, Window(), kSelectMessage, FD_READ | FD_CLOSE), 0);
    ASSERT_EQ(NextEvent(), (Event { s, FD_READ, 0 }));
    char buffer[16];
    // Seven is the length of "waiting": the second event announced the same bytes, and none were
    // lost.
    EXPECT_EQ(winsock::recv(s, buffer, sizeof buffer, 0), 7);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Notifications, AResetComesAsCloseWithItsError)
{
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine reports a peer's reset as a graceful close";
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_READ | FD_CLOSE);
    testsupport::ResetClose(peer);
    // The reset is the first event to arrive, with no FD_READ before it, and the error in the
    // message tells it from a graceful close.
    EXPECT_EQ(NextEvent(), (Event { s, FD_CLOSE, WSAECONNRESET }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
    // A recv after the notification still reads the reset, not a graceful end.
    char byte = 0;
    EXPECT_EQ(winsock::recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(closesocket(s), 0);
}

// Each selection of a connected socket that can take data brings one FD_WRITE, whether or not
// anything has been sent on it.
class SelectingAgain : public Notifications, public ::testing::WithParamInterface<bool> { };

TEST_P(SelectingAgain, BringsOneWrite)
{
    const bool sendFirst = GetParam();
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_WRITE | FD_READ);
    EXPECT_EQ(NextEvent(), (Event { s, FD_WRITE, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
    if (sendFirst) {
        // One byte leaves plenty of room in the send buffer, so the socket stays writable in this
        // case too.
        ASSERT_EQ(winsock::send(s, "x", 1, 0), 1) << WSAGetLastError();
    }

    // The same events as before; it is the call and not a change in the selection that brings the
    // FD_WRITE.
    ASSERT_EQ(WSAAsyncSelect(s, Window(), kSelectMessage, FD_WRITE | FD_READ), 0);
    EXPECT_EQ(NextEvent(), (Event { s, FD_WRITE, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});

    // Shows that FD_READ still works after the second selection and that the write event does not
    // come along with it.
    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), "y"));
    EXPECT_EQ(NextEvent(), (Event { s, FD_READ, 0 }));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
    EXPECT_EQ(closesocket(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Notifications, SelectingAgain, ::testing::Bool(),
                         [](const auto& row) { return std::string(row.param ? "AfterASend" : "WithNothingSent"); });

TEST_F(Notifications, WriteComesAgainWhenASendThatWouldBlockCanGoOn)
{
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_WRITE);
    ASSERT_EQ(NextEvent(), (Event { s, FD_WRITE, 0 }));

    // The peer reads nothing during the loop, so blocks of this size fill the buffers on both
    // sides until a send would block.
    const std::string block(64 * 1024, 'w');
    std::size_t sent = 0;
    for (;;) {
        const int result = winsock::send(s, block.data(), static_cast<int>(block.size()), 0);
        if (result == SOCKET_ERROR) {
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            break;
        }
        // A send may take only part of the block, so what it reports is added up and not the
        // block's size.
        sent += static_cast<std::size_t>(result);
    }
    // While the buffers are full, no FD_WRITE may come.
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});

    // Reading exactly what was sent empties the connection without waiting for more, and the room
    // this makes is what brings the FD_WRITE.
    ASSERT_EQ(testsupport::ReadExactly(peer.Get(), sent).size(), sent);
    EXPECT_EQ(NextEvent(), (Event { s, FD_WRITE, 0 }));
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Notifications, ClosingDropsTheSocketsQueuedNotifications)
{
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_WRITE | FD_READ);
    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), "pending"));
    // At least one message must be in the queue before the close, or the test would show nothing.
    // Selecting alone makes an FD_WRITE due, and the data adds an FD_READ.
    ASSERT_TRUE(winsocktest::WaitUntilQueued(Window(), kSelectMessage));
    EXPECT_EQ(closesocket(s), 0);
    // Covers both the messages already queued and any that would have come after the close.
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
}

TEST_F(Notifications, SelectingNoEventsStopsThem)
{
    testsupport::Fd peer;
    const auto s = ConnectedToRawPeer(peer, FD_READ);
    // The selection ends before the peer writes, so the data arrives at a socket with nothing
    // selected and no earlier message is in the queue.
    ASSERT_EQ(WSAAsyncSelect(s, Window(), kSelectMessage, 0), 0);
    ASSERT_TRUE(testsupport::WriteAll(peer.Get(), "unseen"));
    EXPECT_EQ(EventsUpToNow(), std::vector<Event> {});
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Notifications, OnlyAWindowCanBeNotified)
{
    const auto s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    // No window has this handle. The refused call leaves the socket open, and it still has to be
    // closed.
    EXPECT_EQ(WSAAsyncSelect(s, 0x7FFFFFF0, kSelectMessage, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(closesocket(s), 0);
}

}

}  // namespace pondmark
