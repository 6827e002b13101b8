/*
 * Checks socket options from two sides: what the layer's own getsockopt answers, and, for options
 * that the operating system also has, what the system holds for the same socket. Small helpers
 * hide the casts and lengths of the raw calls, and Call pairs a result with the error it left. A
 * typical test sets an option, reads it back through GetInt or GetLinger, and compares that with
 * SystemOptionOf or SystemLingerOf. Other tests use loopback connections to see what lingering,
 * inheritance at accept and the rebinding of ports do in practice. SocketOptions is another name
 * for the shared layer fixture and gives the suite its name.
 */
#include "platform/winsock/Winsock.h"

#include "tests/platform/winsock/LayerFixture.h"
#include "tests/platform/winsock/SystemSide.h"
#include "tests/support/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <future>
#include <string>

namespace pondmark {

namespace {

using namespace winsock;
using winsocktest::AsAddress;
using winsocktest::Loopback;
using winsocktest::SystemLingerOf;
using winsocktest::SystemOption;
using winsocktest::SystemOptionOf;

using SocketOptions = winsocktest::LayerTest;

// A failure is recorded but does not stop the caller, which then goes on with INVALID_SOCKET:
// gtest's ASSERT macros need a function that returns void.
SOCKET NewSocket()
{
    const auto s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    return s;
}

// Passes bind's result on and leaves the last error alone, so that a caller can wrap it in Call or
// print the error. Port 0 lets the system choose a free port.
int BindTo(SOCKET s, std::uint16_t port)
{
    const auto local = Loopback(port);
    return winsock::bind(s, AsAddress(local), sizeof local);
}

int ConnectTo(SOCKET s, std::uint16_t port)
{
    const auto remote = Loopback(port);
    return winsock::connect(s, AsAddress(remote), sizeof remote);
}

// Hands over a whole int, which is also the size of a Winsock BOOL, so flags and sizes share this
// helper.
int SetInt(SOCKET s, int level, int name, int value)
{
    return winsock::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// The value read, or -1 (and a test failure) when getsockopt failed.
int GetInt(SOCKET s, int level, int name)
{
    // No flag reads back as -1, so a value that was never written cannot pass for 0 or 1.
    int value = -1;
    int length = sizeof value;
    if (winsock::getsockopt(s, level, name, reinterpret_cast<char*>(&value), &length) != 0) {
        ADD_FAILURE() << "getsockopt failed: " << WSAGetLastError();
        return -1;
    }
    // The length goes in as the size of the buffer and comes back as the size of the value
    // written.
    EXPECT_EQ(length, static_cast<int>(sizeof value));
    return value;
}

// Passes onoff on unchanged, so a test can give a value such as 3 and see what the layer makes of
// it.
int SetLinger(SOCKET s, u_short onoff, u_short seconds)
{
    const linger value { onoff, seconds };
    return winsock::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value), sizeof value);
}

linger GetLinger(SOCKET s)
{
    // Both fields start at a value that no test expects, so a field that getsockopt leaves
    // unwritten shows up as a mismatch and not as a plausible 0.
    linger value { 0xEEEE, 0xEEEE };
    int length = sizeof value;
    EXPECT_EQ(winsock::getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&value), &length), 0)
        << WSAGetLastError();
    EXPECT_EQ(length, static_cast<int>(sizeof value));
    return value;
}

// The call's result and the last error it left.
struct Outcome {
    int result;
    int error;
};

// Clears the last error first, so that one left by an earlier call cannot be taken for this
// call's. The result is stored before the error is read, with nothing run in between that could
// change it.
Outcome Call(const std::function<int()>& call)
{
    WSASetLastError(0);
    const int result = call();
    return { result, WSAGetLastError() };
}

// A Winsock BOOL option that is the system's flag of the same meaning.
struct FlagRow {
    const char* name;
    // The level and option are Winsock's numbers, used with the layer's calls. The system's
    // numbers may differ, so the system side is named by its own enum.
    int level;
    int option;
    SystemOption system;
};

// By name, so that ctest's names of the rows stay the same from build to build.
void PrintTo(const FlagRow& row, std::ostream* out)
{
    *out << row.name;
}

// Adds a row as the parameter, so the fixture's set-up and the test body run once for each flag.
class FlagOptions : public SocketOptions, public testing::WithParamInterface<FlagRow> { };

TEST_P(FlagOptions, ReachTheSystemAndReadBackAsZeroOrOne)
{
    const FlagRow& row = GetParam();
    if (row.option == SO_DONTROUTE && testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine answers SO_DONTROUTE with 1 whatever was set";
    const auto s = NewSocket();
    // Both sides have to start at 0, or the 1 read after the set could be a default and not the
    // effect of the call.
    EXPECT_EQ(GetInt(s, row.level, row.option), 0);
    EXPECT_EQ(SystemOptionOf(s, row.system), 0);

    // Any value other than 0 sets a BOOL.
    ASSERT_EQ(SetInt(s, row.level, row.option, 5), 0) << WSAGetLastError();
    EXPECT_EQ(GetInt(s, row.level, row.option), 1);
    // The layer has to turn the 5 into exactly 1, but the system may report a set flag as another
    // non-zero value, so only non-zero is asked of it.
    EXPECT_NE(SystemOptionOf(s, row.system), 0);

    ASSERT_EQ(SetInt(s, row.level, row.option, 0), 0) << WSAGetLastError();
    EXPECT_EQ(GetInt(s, row.level, row.option), 0);
    EXPECT_EQ(SystemOptionOf(s, row.system), 0);
    EXPECT_EQ(closesocket(s), 0);
}

// The last argument ends each test's name with the row's name, as in "/TCP_NODELAY". gtest accepts
// only letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Winsock, FlagOptions,
                         testing::Values(FlagRow { "TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, SystemOption::NoDelay },
                                         FlagRow { "SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, SystemOption::KeepAlive },
                                         FlagRow { "SO_OOBINLINE", SOL_SOCKET, SO_OOBINLINE, SystemOption::OobInline },
                                         FlagRow { "SO_DONTROUTE", SOL_SOCKET, SO_DONTROUTE, SystemOption::DontRoute }),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SocketOptions, BufferSizesReadBackAsTheyWereSet)
{
    struct Row {
        int option;
        SystemOption system;
    };
    const Row rows[] = { { SO_SNDBUF, SystemOption::SendBuffer }, { SO_RCVBUF, SystemOption::ReceiveBuffer } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        const auto s = NewSocket();
        ASSERT_EQ(SetInt(s, SOL_SOCKET, row.option, 65536), 0) << WSAGetLastError();
        EXPECT_EQ(GetInt(s, SOL_SOCKET, row.option), 65536);
        // The two sides answer differently on purpose: the layer gives the 65536 that the caller
        // set, the system its own 131072.
        EXPECT_EQ(SystemOptionOf(s, row.system), winsocktest::SystemBufferSizeFor(65536));

        // A negative size is refused, and the refusal must leave the earlier size in force: the
        // next read still gives 65536.
        EXPECT_EQ(Call([&] { return SetInt(s, SOL_SOCKET, row.option, -1); }).error, WSAEINVAL);
        EXPECT_EQ(GetInt(s, SOL_SOCKET, row.option), 65536);
        EXPECT_EQ(closesocket(s), 0);
    }
}

TEST_F(SocketOptions, LingerAndDontLingerAreOneSetting)
{
    const auto s = NewSocket();
    auto now = GetLinger(s);
    EXPECT_EQ(now.l_onoff, 0);
    EXPECT_EQ(now.l_linger, 0);
    // SO_DONTLINGER is the inverse view of l_onoff, so a new socket, which does not linger, reads
    // as 1 here.
    EXPECT_EQ(GetInt(s, SOL_SOCKET, SO_DONTLINGER), 1);

    // An l_onoff of 3 counts as on and reads back as 1, while the 7 seconds come back unchanged.
    // The system must hold the same pair.
    ASSERT_EQ(SetLinger(s, 3, 7), 0) << WSAGetLastError();
    now = GetLinger(s);
    EXPECT_EQ(now.l_onoff, 1);
    EXPECT_EQ(now.l_linger, 7);
    EXPECT_EQ(GetInt(s, SOL_SOCKET, SO_DONTLINGER), 0);
    EXPECT_EQ(SystemLingerOf(s).onoff, 1);
    EXPECT_EQ(SystemLingerOf(s).seconds, 7);

    // Turned off, lingering keeps the timeout given with it.
    ASSERT_EQ(SetLinger(s, 0, 9), 0) << WSAGetLastError();
    now = GetLinger(s);
    EXPECT_EQ(now.l_onoff, 0);
    EXPECT_EQ(now.l_linger, 9);
    EXPECT_EQ(SystemLingerOf(s).onoff, 0);

    // SO_DONTLINGER turns SO_LINGER's l_onoff round, and leaves its timeout.
    ASSERT_EQ(SetInt(s, SOL_SOCKET, SO_DONTLINGER, 0), 0) << WSAGetLastError();
    now = GetLinger(s);
    EXPECT_EQ(now.l_onoff, 1);
    EXPECT_EQ(now.l_linger, 9);
    // As with the other flags, any non-zero value counts as set: 2 switches lingering off, and
    // SO_DONTLINGER then reads back as 1, not 2.
    ASSERT_EQ(SetInt(s, SOL_SOCKET, SO_DONTLINGER, 2), 0) << WSAGetLastError();
    EXPECT_EQ(GetLinger(s).l_onoff, 0);
    EXPECT_EQ(GetInt(s, SOL_SOCKET, SO_DONTLINGER), 1);
    EXPECT_EQ(closesocket(s), 0);
}

// Lingering with a timeout of 0 makes the close abortive: the connection is reset, so the peer's
// recv fails with WSAECONNRESET where a graceful close would give it 0.
TEST_F(SocketOptions, ALingerWithoutTimeoutResetsTheConnection)
{
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine reports a peer's reset as a graceful close";
    const auto pair = winsocktest::ConnectedPair();
    ASSERT_EQ(SetLinger(pair.client, 1, 0), 0) << WSAGetLastError();
    ASSERT_EQ(closesocket(pair.client), 0);
    char byte = 0;
    const auto outcome = Call([&] { return winsock::recv(pair.server, &byte, 1, 0); });
    EXPECT_EQ(outcome.result, SOCKET_ERROR);
    EXPECT_EQ(outcome.error, WSAECONNRESET);
    EXPECT_EQ(closesocket(pair.server), 0);
}

TEST_F(SocketOptions, ATimedLingerLetsANonBlockingSocketCloseAtOnceAndLosesNothing)
{
    const auto pair = winsocktest::ConnectedPair();
    // Non-blocking, as WSAAsyncSelect leaves a socket, here without notifications.
    ASSERT_EQ(WSAAsyncSelect(pair.client, 0, 0, 0), 0);
    // Bytes that the peer has not read yet: a lingering close would wait for them.
    const std::string block(64 * 1024, 'x');
    std::size_t sent = 0;
    // Sends until the socket takes no more. Only WSAEWOULDBLOCK may end the loop, and the total is
    // kept because a send may take just part of a block.
    for (;;) {
        const int count = winsock::send(pair.client, block.data(), static_cast<int>(block.size()), 0);
        if (count == SOCKET_ERROR) {
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
    // 0xFFFF is the longest timeout the field holds, 65535 seconds or over 18 hours, so a close
    // that did linger would not run out of time by itself during the test.
    ASSERT_EQ(SetLinger(pair.client, 1, 0xFFFF), 0) << WSAGetLastError();

    // The close runs on its own thread, so one that blocks shows up as a timeout here instead of
    // hanging the test.
    auto closing = std::async(std::launch::async, [&] { return closesocket(pair.client); });
    // This does not end the test on failure: the reading below must still run, since it is what
    // would let a waiting close finish before closing.get().
    EXPECT_EQ(closing.wait_for(winsocktest::kSafetyTimeout), std::future_status::ready)
        << "closesocket waited for the peer to read";
    // Every byte still arrives, and then the end of the stream: the close was a graceful one.
    std::size_t received = 0;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const int count = winsock::recv(pair.server, buffer.data(), static_cast<int>(buffer.size()), 0);
        // A result of 0 is the orderly end of the stream. A negative one, such as after a reset,
        // also ends the loop but fails the test.
        if (count <= 0) {
            EXPECT_EQ(count, 0) << WSAGetLastError();
            break;
        }
        received += static_cast<std::size_t>(count);
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(closing.get(), 0);
    EXPECT_EQ(closesocket(pair.server), 0);
}

TEST_F(SocketOptions, FlagsThatTheLayerKeepsReadBackAsSet)
{
    const int options[] = { SO_REUSEADDR, SO_DEBUG };
    for (const int option : options) {
        SCOPED_TRACE(option);
        const auto s = NewSocket();
        EXPECT_EQ(GetInt(s, SOL_SOCKET, option), 0);
        ASSERT_EQ(SetInt(s, SOL_SOCKET, option, -1), 0) << WSAGetLastError();
        EXPECT_EQ(GetInt(s, SOL_SOCKET, option), 1);
        ASSERT_EQ(SetInt(s, SOL_SOCKET, option, 0), 0) << WSAGetLastError();
        EXPECT_EQ(GetInt(s, SOL_SOCKET, option), 0);
        EXPECT_EQ(closesocket(s), 0);
    }
    // The system's SO_REUSEADDR, which a listening socket has for the layer's own ends, is not
    // the caller's.
    const auto listener = winsocktest::ListenOnLoopback();
    EXPECT_EQ(GetInt(listener.socket, SOL_SOCKET, SO_REUSEADDR), 0);
    EXPECT_EQ(closesocket(listener.socket), 0);
}

TEST_F(SocketOptions, TypeAndListeningCanOnlyBeRead)
{
    const auto s = NewSocket();
    EXPECT_EQ(GetInt(s, SOL_SOCKET, SO_TYPE), SOCK_STREAM);
    EXPECT_EQ(GetInt(s, SOL_SOCKET, SO_ACCEPTCONN), 0);
    // Port 0 takes any free port. A bound address is needed before listen, which is what turns
    // SO_ACCEPTCONN from 0 to 1.
    ASSERT_EQ(BindTo(s, 0), 0);
    ASSERT_EQ(winsock::listen(s, 1), 0);
    EXPECT_EQ(GetInt(s, SOL_SOCKET, SO_ACCEPTCONN), 1);
    // Both options exist and can be read, yet setting them gives the error of an unknown option,
    // even when the value equals the current one.
    EXPECT_EQ(Call([&] { return SetInt(s, SOL_SOCKET, SO_TYPE, SOCK_STREAM); }).error, WSAENOPROTOOPT);
    EXPECT_EQ(Call([&] { return SetInt(s, SOL_SOCKET, SO_ACCEPTCONN, 0); }).error, WSAENOPROTOOPT);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(SocketOptions, AnAcceptedSocketHasTheListeningSocketsOptions)
{
    const auto listener = winsocktest::ListenOnLoopback();
    // The options go on the listening socket before any client connects, so what the accepted
    // socket shows can only have come from there. The linger pair of 1 and 4 differs from a new
    // socket's 0 and 0.
    ASSERT_EQ(SetInt(listener.socket, SOL_SOCKET, SO_REUSEADDR, 1), 0);
    ASSERT_EQ(SetInt(listener.socket, SOL_SOCKET, SO_KEEPALIVE, 1), 0);
    ASSERT_EQ(SetInt(listener.socket, IPPROTO_TCP, TCP_NODELAY, 1), 0);
    ASSERT_EQ(SetLinger(listener.socket, 1, 4), 0);
    const auto client = NewSocket();
    ASSERT_EQ(ConnectTo(client, listener.port), 0) << WSAGetLastError();
    const auto accepted = winsock::accept(listener.socket, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET) << WSAGetLastError();

    EXPECT_EQ(GetInt(accepted, SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_EQ(GetInt(accepted, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(GetInt(accepted, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(GetLinger(accepted).l_onoff, 1);
    EXPECT_EQ(GetLinger(accepted).l_linger, 4);
    // The client was made after these sets and still has the default, so the options pass through
    // accept and are not shared across the layer.
    EXPECT_EQ(GetInt(client, SOL_SOCKET, SO_KEEPALIVE), 0);
    for (const auto s : { accepted, client, listener.socket })
        EXPECT_EQ(closesocket(s), 0);
}

TEST_F(SocketOptions, WrongCallsSpeakWinsock)
{
    const auto s = NewSocket();
    int value = 1;
    int length = sizeof value;
    // Both pointers name the same int, so the rows differ from a valid call only in the argument
    // that their text names.
    char* const out = reinterpret_cast<char*>(&value);
    const char* const in = out;
    struct Row {
        const char* what;
        std::function<int()> call;
        int error;
    };
    // Each row breaks one rule. An unknown level gives WSAEINVAL, an option not offered at a known
    // level WSAENOPROTOOPT, and a missing or too short buffer WSAEFAULT. A length of 3 is one byte
    // less than both a BOOL and a linger, which is two 16-bit fields.
    const Row rows[] = {
        { "set, unknown level", [&] { return winsock::setsockopt(s, 0x7777, SO_KEEPALIVE, in, 4); }, WSAEINVAL },
        { "get, unknown level", [&] { return winsock::getsockopt(s, 0x7777, SO_KEEPALIVE, out, &length); }, WSAEINVAL },
        { "set, unknown option", [&] { return winsock::setsockopt(s, SOL_SOCKET, 0x4444, in, 4); }, WSAENOPROTOOPT },
        { "get, unknown option", [&] { return winsock::getsockopt(s, SOL_SOCKET, 0x4444, out, &length); }, WSAENOPROTOOPT },
        { "set, unknown TCP option", [&] { return winsock::setsockopt(s, IPPROTO_TCP, 2, in, 4); }, WSAENOPROTOOPT },
        { "set, SO_BROADCAST", [&] { return winsock::setsockopt(s, SOL_SOCKET, SO_BROADCAST, in, 4); }, WSAENOPROTOOPT },
        { "get, SO_BROADCAST", [&] { return winsock::getsockopt(s, SOL_SOCKET, SO_BROADCAST, out, &length); }, WSAENOPROTOOPT },
        { "get, SO_ERROR", [&] { return winsock::getsockopt(s, SOL_SOCKET, SO_ERROR, out, &length); }, WSAENOPROTOOPT },
        { "set, no value", [&] { return winsock::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, nullptr, 4); }, WSAEFAULT },
        { "set, short value", [&] { return winsock::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, in, 3); }, WSAEFAULT },
        { "set, short linger", [&] { return winsock::setsockopt(s, SOL_SOCKET, SO_LINGER, in, 3); }, WSAEFAULT },
        { "get, no value", [&] { return winsock::getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, nullptr, &length); }, WSAEFAULT },
        { "get, no length", [&] { return winsock::getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, out, nullptr); }, WSAEFAULT },
        { "get, short length",
          [&] {
              // Has its own length so that the one shared by the other rows keeps its full size.
              int shortLength = 3;
              return winsock::getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, out, &shortLength);
          },
          WSAEFAULT },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto outcome = Call(row.call);
        EXPECT_EQ(outcome.result, SOCKET_ERROR);
        EXPECT_EQ(outcome.error, row.error);
    }

    // A longer buffer takes the value, and the length says how long it is.
    char wide[16] {};
    // Goes in as 16 and must come back as 4, the size of the int that was written.
    int wideLength = sizeof wide;
    ASSERT_EQ(winsock::getsockopt(s, SOL_SOCKET, SO_TYPE, wide, &wideLength), 0);
    EXPECT_EQ(wideLength, static_cast<int>(sizeof(int)));
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(SocketOptions, AListenerTakesAPortWhoseOldConnectionIsStillClosing)
{
    // A server whose end of a connection closes first leaves that end in TIME_WAIT.
    const auto old = winsocktest::ListenOnLoopback();
    const auto client = NewSocket();
    ASSERT_EQ(ConnectTo(client, old.port), 0) << WSAGetLastError();
    const auto served = winsock::accept(old.socket, nullptr, nullptr);
    ASSERT_NE(served, INVALID_SOCKET) << WSAGetLastError();
    // The served end closes before the client does, which makes it the side that enters TIME_WAIT
    // on the old port.
    ASSERT_EQ(closesocket(served), 0);
    char byte = 0;
    // Waits for the end of the stream, so the client is sure to have seen the server's close
    // before it closes its own end.
    EXPECT_EQ(winsock::recv(client, &byte, 1, 0), 0) << WSAGetLastError();
    ASSERT_EQ(closesocket(client), 0);
    ASSERT_EQ(closesocket(old.socket), 0);

    const auto restarted = NewSocket();
    ASSERT_EQ(BindTo(restarted, old.port), 0) << WSAGetLastError();
    // Bound there, it holds the port as any bound socket does.
    const auto other = NewSocket();
    // Taking over a port from a closing connection must not also allow two live sockets on it.
    // This is checked while the first is only bound, and again once it listens.
    EXPECT_EQ(Call([&] { return BindTo(other, old.port); }).error, WSAEADDRINUSE);
    ASSERT_EQ(winsock::listen(restarted, 8), 0) << WSAGetLastError();
    EXPECT_EQ(Call([&] { return BindTo(other, old.port); }).error, WSAEADDRINUSE);

    // And it serves.
    const auto next = NewSocket();
    ASSERT_EQ(ConnectTo(next, old.port), 0) << WSAGetLastError();
    const auto nextServed = winsock::accept(restarted, nullptr, nullptr);
    EXPECT_NE(nextServed, INVALID_SOCKET) << WSAGetLastError();
    for (const auto s : { nextServed, next, other, restarted })
        EXPECT_EQ(closesocket(s), 0);
}

TEST_F(SocketOptions, APortThatALiveSocketHoldsIsTaken)
{
    for (const bool listening : { false, true }) {
        SCOPED_TRACE(listening ? "listening" : "bound");
        const auto holder = NewSocket();
        // The system picks the port, and BoundPortOf finds out which one, so the test does not
        // depend on a fixed number being free.
        ASSERT_EQ(BindTo(holder, 0), 0);
        const auto port = testsupport::BoundPortOf(holder);
        if (listening) {
            ASSERT_EQ(winsock::listen(holder, 1), 0);
        }
        const auto other = NewSocket();
        EXPECT_EQ(Call([&] { return BindTo(other, port); }).error, WSAEADDRINUSE);
        // Once the holder has gone (nothing of it is left closing), the port is free.
        ASSERT_EQ(closesocket(holder), 0);
        // The same socket that was refused is used again: a failed bind must leave it unbound and
        // able to try once more.
        EXPECT_EQ(BindTo(other, port), 0) << WSAGetLastError();
        EXPECT_EQ(closesocket(other), 0);
    }
}

}

}  // namespace pondmark
