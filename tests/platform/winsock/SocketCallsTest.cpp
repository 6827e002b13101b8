/*
 * Runs the layer's socket calls on loopback connections and checks their results together with the
 * Winsock error they leave. NewSocket and BindTo do the set-up, and Call runs one call and returns
 * its result and last error as an Outcome. Most tests stay on one thread and rely on an order of
 * steps, such as connecting before accepting. The closing tests at the end race closesocket
 * against a blocked call on a second thread, which hands its Outcome back through a promise.
 */
#include "platform/winsock/Winsock.h"

#include "tests/platform/winsock/LayerFixture.h"
#include "tests/support/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

using namespace winsock;
using u_long = winsock::u_long;
using u_short = winsock::u_short;
using winsocktest::AsAddress;
using winsocktest::Loopback;

using Sockets = winsocktest::LayerTest;

// A failure is only recorded here, since GoogleTest's ASSERT macros cannot be used in a function
// that returns a value; the caller then gets INVALID_SOCKET.
SOCKET NewSocket()
{
    const auto s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    return s;
}

// Takes the port in host order and lets Loopback fill in the structure, then replaces only the
// address. Port 0 lets the system choose a free port.
int BindTo(SOCKET s, const char* address, std::uint16_t port)
{
    auto local = Loopback(port);
    local.sin_addr.s_addr = inet_addr(address);
    return winsock::bind(s, AsAddress(local), sizeof local);
}

// The call's result and the last error it left.
struct Outcome {
    int result;
    int error;
};

// The last error belongs to the calling thread, so the call and both accesses to the error have to
// happen on the same thread. The closing tests therefore run the whole of Call on their second
// thread.
Outcome Call(const std::function<int()>& call)
{
    // A call that succeeds need not touch the last error, so without this an error from an earlier
    // call could be taken for this one's.
    WSASetLastError(0);
    const int result = call();
    return { result, WSAGetLastError() };
}

// The first handle is closed before the second is made, which is when a plain POSIX descriptor
// number would be given out again. If it were, the repeated closesocket(first) would close the
// second socket instead of failing.
TEST_F(Sockets, HandlesAreNotReusedSoon)
{
    const auto first = NewSocket();
    ASSERT_EQ(closesocket(first), 0);
    const auto second = NewSocket();
    EXPECT_NE(second, first);
    EXPECT_EQ(Call([&] { return closesocket(first); }).error, WSAENOTSOCK);
    EXPECT_EQ(closesocket(second), 0);
}

TEST_F(Sockets, AHandleThatIsNotASocketIsRefusedByEveryCall)
{
    // A handle that was once valid, which is harder to refuse than a number that was never given
    // out. The last call in the list tries 0 as well.
    const auto closed = NewSocket();
    ASSERT_EQ(closesocket(closed), 0);
    char byte = 0;
    const auto address = Loopback(1);
    sockaddr_in peer {};
    int length = sizeof peer;
    // Wrapping the calls as int lets one loop check them all. The SOCKET that accept returns
    // becomes an int here, and INVALID_SOCKET then equals SOCKET_ERROR.
    const std::function<int()> calls[] = {
        [&] { return winsock::bind(closed, AsAddress(address), sizeof address); },
        [&] { return winsock::listen(closed, 1); },
        [&] { return winsock::connect(closed, AsAddress(address), sizeof address); },
        [&] { return winsock::accept(closed, nullptr, nullptr); },
        [&] { return winsock::recv(closed, &byte, 1, 0); },
        [&] { return winsock::send(closed, &byte, 1, 0); },
        [&] { return winsock::shutdown(closed, SD_BOTH); },
        [&] { return winsock::closesocket(closed); },
        [&] { return winsock::getsockname(closed, reinterpret_cast<sockaddr*>(&peer), &length); },
        [&] { return winsock::getpeername(closed, reinterpret_cast<sockaddr*>(&peer), &length); },
        [&] { return winsock::setsockopt(closed, SOL_SOCKET, SO_KEEPALIVE, &byte, 1); },
        [&] { return winsock::getsockopt(closed, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&peer), &length); },
        [&] { return winsock::WSAAsyncSelect(closed, 0, 0, 0); },
        [&] { return winsock::WaitUntilWritable(closed); },
        [&] { return winsock::closesocket(0); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // The calls carry no names, so a failure is found by its position: 0 is bind and 14 is
        // closesocket(0).
        SCOPED_TRACE(i);
        const auto outcome = Call(calls[i]);
        EXPECT_EQ(outcome.result, SOCKET_ERROR);
        EXPECT_EQ(outcome.error, WSAENOTSOCK);
    }
}

TEST_F(Sockets, OnlyIPv4StreamSocketsAreMade)
{
    struct Row {
        int family;
        int type;
        int protocol;
        int error;
    };
    // Each row spoils one argument and leaves those before it valid, so the error tells which
    // argument was refused.
    const Row rows[] = {
        { 23, SOCK_STREAM, 0, WSAEAFNOSUPPORT },
        { AF_INET, 0, 0, WSAESOCKTNOSUPPORT },
        { AF_INET, 2, 0, WSAESOCKTNOSUPPORT },
        { AF_INET, SOCK_STREAM, 17, WSAEPROTONOSUPPORT },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        const auto outcome = Call([&] { return winsock::socket(row.family, row.type, row.protocol); });
        EXPECT_EQ(outcome.result, INVALID_SOCKET);
        EXPECT_EQ(outcome.error, row.error);
    }
    // Naming the TCP protocol outright is accepted just like the 0 used by NewSocket.
    const auto tcp = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(tcp, INVALID_SOCKET);
    EXPECT_EQ(closesocket(tcp), 0);
}

TEST_F(Sockets, BindFailuresSpeakWinsock)
{
    // Bound to a port of the system's choice and listening, this socket holds the port that the
    // next one tries to take.
    const auto taken = NewSocket();
    ASSERT_EQ(BindTo(taken, "127.0.0.1", 0), 0);
    const auto port = testsupport::BoundPortOf(taken);
    ASSERT_EQ(winsock::listen(taken, 1), 0);

    // The same socket goes through all the failures below. None of them may leave it bound, or the
    // bind that has to succeed near the end would fail.
    const auto s = NewSocket();
    EXPECT_EQ(Call([&] { return BindTo(s, "127.0.0.1", port); }).error, WSAEADDRINUSE);
    // 192.0.2.1 is documentation space: no interface of this computer has it.
    EXPECT_EQ(Call([&] { return BindTo(s, "192.0.2.1", 0); }).error, WSAEADDRNOTAVAIL);
    // The broadcast address is no local address either, although Linux would bind to it.
    EXPECT_EQ(Call([&] { return BindTo(s, "255.255.255.255", 0); }).error, WSAEADDRNOTAVAIL);
    // A valid address, so that the length of 15, one byte short of a sockaddr_in, is the only
    // thing wrong in the next call.
    const auto address = Loopback(0);
    EXPECT_EQ(Call([&] { return winsock::bind(s, AsAddress(address), 15); }).error, WSAEFAULT);
    EXPECT_EQ(Call([&] { return winsock::bind(s, nullptr, 16); }).error, WSAEFAULT);
    // A copy with nothing but the family changed, passed with its full length, so the family check
    // is what answers.
    auto other = address;
    other.sin_family = 23;
    EXPECT_EQ(Call([&] { return winsock::bind(s, AsAddress(other), sizeof other); }).error, WSAEAFNOSUPPORT);

    // Has to come after the failures: once this succeeds, a further bind gets WSAEINVAL whatever
    // its address.
    ASSERT_EQ(BindTo(s, "127.0.0.1", 0), 0);
    EXPECT_EQ(Call([&] { return BindTo(s, "127.0.0.1", 0); }).error, WSAEINVAL);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(taken), 0);
}

TEST_F(Sockets, ListenNeedsABoundUnconnectedSocket)
{
    const auto unbound = NewSocket();
    EXPECT_EQ(Call([&] { return winsock::listen(unbound, 1); }).error, WSAEINVAL);
    sockaddr_in name {};
    int length = sizeof name;
    // Before a bind there is no local name to report, so getsockname fails with the same error as
    // listen.
    EXPECT_EQ(Call([&] { return getsockname(unbound, reinterpret_cast<sockaddr*>(&name), &length); }).error, WSAEINVAL);
    EXPECT_EQ(closesocket(unbound), 0);

    // Linux answers EINVAL here; Winsock says the socket is connected.
    const auto pair = winsocktest::ConnectedPair();
    EXPECT_EQ(Call([&] { return winsock::listen(pair.client, 1); }).error, WSAEISCONN);
    EXPECT_EQ(Call([&] { return winsock::listen(pair.server, 1); }).error, WSAEISCONN);
    EXPECT_EQ(closesocket(pair.client), 0);
    EXPECT_EQ(closesocket(pair.server), 0);
}

// The socket is blocking, so the refusal is the result of connect itself and no notification has
// to be awaited.
TEST_F(Sockets, ConnectingWhereNobodyListensIsRefused)
{
    const auto port = winsocktest::UnusedPort();
    const auto s = NewSocket();
    const auto address = Loopback(port);
    const auto outcome = Call([&] { return winsock::connect(s, AsAddress(address), sizeof address); });
    EXPECT_EQ(outcome.result, SOCKET_ERROR);
    EXPECT_EQ(outcome.error, WSAECONNREFUSED);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Sockets, BytesGoBothWaysAndTheEndsKnowEachOther)
{
    const auto listener = winsocktest::ListenOnLoopback();
    const auto client = NewSocket();
    const auto address = Loopback(listener.port);
    // Succeeds before accept is called, because the system completes the connection and queues it
    // on the listening socket. That is why one thread can play both ends.
    ASSERT_EQ(winsock::connect(client, AsAddress(address), sizeof address), 0);
    sockaddr_in peer {};
    int length = sizeof peer;
    // The length goes in as the room available and comes back as the size written, 16 bytes for an
    // IPv4 address.
    const auto server = winsock::accept(listener.socket, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));
    // The client was never bound, so its port was chosen by connect. The address holds it in
    // network order, hence ntohs before comparing.
    EXPECT_EQ(ntohs(peer.sin_port), testsupport::BoundPortOf(client));

    sockaddr_in seen {};
    length = sizeof seen;
    ASSERT_EQ(getpeername(client, reinterpret_cast<sockaddr*>(&seen), &length), 0);
    EXPECT_EQ(ntohs(seen.sin_port), listener.port);

    const std::string hello = "hello, winsock";
    ASSERT_EQ(winsock::send(client, hello.data(), static_cast<int>(hello.size()), 0), static_cast<int>(hello.size()));
    std::string received(hello.size(), '\0');
    // Peeking returns the 14 bytes but leaves them queued. The plain recv that follows must get
    // all 14 again; if the peek had consumed them, it would wait for data that never comes.
    ASSERT_EQ(winsock::recv(server, received.data(), static_cast<int>(received.size()), MSG_PEEK),
              static_cast<int>(hello.size()));
    ASSERT_EQ(winsock::recv(server, received.data(), static_cast<int>(received.size()), 0), static_cast<int>(hello.size()));
    EXPECT_EQ(received, hello);

    // A graceful close reads as 0 bytes.
    ASSERT_EQ(winsock::shutdown(server, SD_SEND), 0);
    // Only the server's sending side was shut down, and its bytes have run out, so the client's
    // recv returns at once instead of blocking.
    char byte = 0;
    EXPECT_EQ(winsock::recv(client, &byte, 1, 0), 0);

    EXPECT_EQ(closesocket(client), 0);
    EXPECT_EQ(closesocket(server), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

TEST_F(Sockets, ArgumentsAreChecked)
{
    const auto pair = winsocktest::ConnectedPair();
    char byte = 0;
    sockaddr_in peer {};
    // One byte less than the 16 that an address needs. Two rows share the variable, so the first
    // call must leave it unchanged for the second to test anything.
    int shortLength = 15;
    const auto listener = winsocktest::ListenOnLoopback();
    struct Row {
        const char* what;
        std::function<int()> call;
        int error;
    };
    // The sockets are valid and each row has a single thing wrong. Nothing is sent on the pair and
    // nobody connects to the listener, so a recv or accept that skipped its check would block here
    // instead of failing.
    const Row rows[] = {
        { "recv with a negative length", [&] { return winsock::recv(pair.client, &byte, -1, 0); }, WSAEFAULT },
        { "recv into no buffer", [&] { return winsock::recv(pair.client, nullptr, 1, 0); }, WSAEFAULT },
        { "recv with an unknown flag", [&] { return winsock::recv(pair.client, &byte, 1, 0x100); }, WSAEOPNOTSUPP },
        { "send with MSG_PEEK", [&] { return winsock::send(pair.client, &byte, 1, MSG_PEEK); }, WSAEOPNOTSUPP },
        { "shutdown with an unknown direction", [&] { return winsock::shutdown(pair.client, 3); }, WSAEINVAL },
        { "accept on a socket that does not listen", [&] { return winsock::accept(pair.client, nullptr, nullptr); },
          WSAEINVAL },
        { "accept into a short address",
          [&] { return winsock::accept(listener.socket, reinterpret_cast<sockaddr*>(&peer), &shortLength); }, WSAEFAULT },
        { "getpeername into a short address",
          [&] { return winsock::getpeername(pair.client, reinterpret_cast<sockaddr*>(&peer), &shortLength); }, WSAEFAULT },
        { "connect to a connected socket",
          [&] {
              // The listener would take this connection, so the error can only come from the
              // client being connected already.
              const auto address = Loopback(listener.port);
              return winsock::connect(pair.client, AsAddress(address), sizeof address);
          },
          WSAEISCONN },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto outcome = Call(row.call);
        EXPECT_EQ(outcome.result, SOCKET_ERROR);
        EXPECT_EQ(outcome.error, row.error);
    }
    EXPECT_EQ(closesocket(pair.client), 0);
    EXPECT_EQ(closesocket(pair.server), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

TEST_F(Sockets, ANonBlockingSocketSaysWouldBlock)
{
    const auto pair = winsocktest::ConnectedPair();
    // Events 0: no notifications, but the socket is non-blocking from now on.
    ASSERT_EQ(WSAAsyncSelect(pair.server, 0, 0, 0), 0);
    // Nothing has been sent, so a socket that was still blocking would hang in this recv.
    char byte = 0;
    EXPECT_EQ(Call([&] { return winsock::recv(pair.server, &byte, 1, 0); }).error, WSAEWOULDBLOCK);

    // The same for accept: no connection is waiting, and the listener must say so rather than wait
    // for one.
    const auto listener = winsocktest::ListenOnLoopback();
    ASSERT_EQ(WSAAsyncSelect(listener.socket, 0, 0, 0), 0);
    EXPECT_EQ(Call([&] { return winsock::accept(listener.socket, nullptr, nullptr); }).error, WSAEWOULDBLOCK);

    EXPECT_EQ(closesocket(pair.client), 0);
    EXPECT_EQ(closesocket(pair.server), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

TEST_F(Sockets, ShutDownDirectionsAreReported)
{
    const auto pair = winsocktest::ConnectedPair();
    char byte = 'x';
    // Affects sending only. It also ends the stream that the server reads, which matters for the
    // receiving half of this test.
    ASSERT_EQ(winsock::shutdown(pair.client, SD_SEND), 0);
    EXPECT_EQ(Call([&] { return winsock::send(pair.client, &byte, 1, 0); }).error, WSAESHUTDOWN);
    // From the client's shutdown alone, recv on the server would return 0 for a graceful close.
    // After its own SD_RECEIVE it must fail with WSAESHUTDOWN instead.
    ASSERT_EQ(winsock::shutdown(pair.server, SD_RECEIVE), 0);
    EXPECT_EQ(Call([&] { return winsock::recv(pair.server, &byte, 1, 0); }).error, WSAESHUTDOWN);
    EXPECT_EQ(closesocket(pair.client), 0);
    EXPECT_EQ(closesocket(pair.server), 0);
}

TEST_F(Sockets, WritingToAResetPeerFailsWithoutSignal)
{
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine reports a peer's reset as a graceful close";
    const auto listener = winsocktest::ListenOnLoopback();
    // The peer comes from the test support because the reset has to be forced from the far end. It
    // connects before accept and is reset only after it, so the connection is fully made when the
    // reset arrives.
    auto peer = testsupport::ConnectPeer(listener.port);
    ASSERT_TRUE(peer.Valid());
    const auto s = winsock::accept(listener.socket, nullptr, nullptr);
    ASSERT_NE(s, INVALID_SOCKET);
    testsupport::ResetClose(peer);

    char byte = 'x';
    // Waiting for the reset itself: the blocking recv returns when it arrives.
    EXPECT_EQ(Call([&] { return winsock::recv(s, &byte, 1, 0); }).error, WSAECONNRESET);
    // Linux would raise SIGPIPE here and end the test program.
    const auto outcome = Call([&] { return winsock::send(s, &byte, 1, 0); });
    // The send has to fail with the same reset error that recv has already reported.
    EXPECT_EQ(outcome.result, SOCKET_ERROR);
    EXPECT_EQ(outcome.error, WSAECONNRESET);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

TEST_F(Sockets, ClosingEndsABlockedCallOnAnotherThread)
{
    const auto pair = winsocktest::ConnectedPair();
    // Carries the result together with the error read on the reader's thread; WSAGetLastError on
    // this thread would not show it.
    std::promise<Outcome> ended;
    auto outcome = ended.get_future();
    std::thread reader([&] {
        ended.set_value(Call([&] {
            char byte = 0;
            return winsock::recv(pair.server, &byte, 1, 0);
        }));
    });
    // However the reader and the close interleave, the recv ends with the close.
    EXPECT_EQ(closesocket(pair.server), 0);
    // The wait has a limit, so a recv that misses the close is noticed here and not in an endless
    // join.
    ASSERT_EQ(outcome.wait_for(winsocktest::kSafetyTimeout), std::future_status::ready);
    reader.join();
    const auto result = outcome.get();
    EXPECT_EQ(result.result, SOCKET_ERROR);
    // WSAEINTR is for a recv that was already waiting when the close came, WSAENOTSOCK for one
    // that found the handle closed. Both orders are possible, as nothing holds the close back
    // until the reader has started.
    EXPECT_TRUE(result.error == WSAEINTR || result.error == WSAENOTSOCK) << result.error;
    EXPECT_EQ(closesocket(pair.client), 0);
}

// A blocking call and the close of its socket on another thread, in whatever order the two
// threads happen to meet: the close may come before the call reaches the system, while it
// waits there, or as it returns. Each round races them afresh; every round must end the call
// with the close's error, never with whatever the system says of a handle it no longer has.
struct BlockedCall {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // Makes the socket to close (and keeps its peer), and the call on it.
    std::function<SOCKET(std::vector<SOCKET>& keep)> prepare;
    // Runs on the second thread while the test closes the socket it is given.
    std::function<int(SOCKET)> call;

    friend void PrintTo(const BlockedCall& row, std::ostream* out) { *out << row.name; }
};

// LayerTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ClosingEndsABlockedCall : public winsocktest::LayerTest, public testing::WithParamInterface<BlockedCall> {};

TEST_P(ClosingEndsABlockedCall, HoweverTheCloseAndTheCallInterleave)
{
    // A single race may always fall out the same way, so it is repeated with new sockets to meet
    // more of the possible orders.
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        // Keeps the peer open until the call has ended. If it were closed earlier, recv could
        // return 0 for a graceful close and the round would prove nothing.
        std::vector<SOCKET> keep;
        const SOCKET s = GetParam().prepare(keep);
        ASSERT_NE(s, INVALID_SOCKET);
        std::promise<Outcome> ended;
        auto outcome = ended.get_future();
        // Captures the promise and the handle by reference, so the thread has to be joined before
        // the round ends and they go away.
        std::thread caller([&] { ended.set_value(Call([&] { return GetParam().call(s); })); });
        EXPECT_EQ(closesocket(s), 0);
        ASSERT_EQ(outcome.wait_for(winsocktest::kSafetyTimeout), std::future_status::ready);
        caller.join();
        const auto result = outcome.get();
        EXPECT_EQ(result.result, SOCKET_ERROR) << "round " << round;
        EXPECT_TRUE(result.error == WSAEINTR || result.error == WSAENOTSOCK)
            << "round " << round << ": " << result.error;
        for (const SOCKET other : keep)
            EXPECT_EQ(closesocket(other), 0);
        // The EXPECT checks do not leave the loop on their own. Stopping after the first bad
        // round, with its peers closed, avoids repeating one failure up to 200 times.
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ClosingEndsABlockedCall,
    testing::Values(BlockedCall { "Recv",
                                  [](std::vector<SOCKET>& keep) {
                                      // The server end is the one to be closed, and the client is
                                      // only kept. It sends nothing, so the close is the only
                                      // thing that can end the recv.
                                      const auto pair = winsocktest::ConnectedPair();
                                      keep.push_back(pair.client);
                                      return pair.server;
                                  },
                                  [](SOCKET s) {
                                      char byte = 0;
                                      return winsock::recv(s, &byte, 1, 0);
                                  } },
                    BlockedCall { "Peek",
                                  [](std::vector<SOCKET>& keep) {
                                      // The same set-up as for Recv, since a peek on a blocking
                                      // socket also waits for data and must be ended by the close
                                      // in the same way.
                                      const auto pair = winsocktest::ConnectedPair();
                                      keep.push_back(pair.client);
                                      return pair.server;
                                  },
                                  [](SOCKET s) {
                                      char byte = 0;
                                      return winsock::recv(s, &byte, 1, MSG_PEEK);
                                  } }),
    [](const testing::TestParamInfo<BlockedCall>& row) { return std::string(row.param.name); });

}

}  // namespace pondmark
