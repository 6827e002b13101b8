// pondmark-echo as a program: what it prints, what it sends back, how it ends.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <poll.h>
#include <sys/resource.h>
#include <ostream>
#include <string>
#include <sys/socket.h>

namespace pondmark {

namespace exampletest {
namespace {

class EchoModeTest : public testing::TestWithParam<std::vector<std::string>> { };

TEST_P(EchoModeTest, SendsBackEveryByteValue)
{
    EchoServer echo(GetParam());
    std::string sent(1 << 20, '\0');
    PatternStream(7).Fill(sent);

    Fd client = ConnectPeer(echo.port);
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(WriteAll(client.Get(), sent));
    EXPECT_EQ(ReadExactly(client.Get(), sent.size()), sent);
}

TEST_P(EchoModeTest, APeerThatClosesGetsWhatWasQueuedForItThenTheClose)
{
    EchoServer echo(GetParam());
    std::string sent(8 << 20, '\0');
    PatternStream(8).Fill(sent);

    Fd client = ConnectPeer(echo.port);
    ASSERT_TRUE(client.Valid());
    // Everything is written and the sending side shut before a byte is read back, so most
    // of the echo is still queued in the server when it sees the close.
    std::string received;
    std::thread writer([&] {
        EXPECT_TRUE(WriteAll(client.Get(), sent));
        shutdown(client.Get(), SHUT_WR);
    });
    received = ReadToEnd(client.Get());
    writer.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

INSTANTIATE_TEST_SUITE_P(Modes, EchoModeTest,
                         testing::Values(std::vector<std::string> {}, std::vector<std::string> { "--timer" }),
                         [](const auto& row) { return row.param.empty() ? "ThreadMode" : "TimerMode"; });

class EchoStopTest : public testing::TestWithParam<int> { };

TEST_P(EchoStopTest, EndsCleanlyWithStatusZero)
{
    EchoServer echo;
    // A connection still open does not hold the server up.
    Fd client = ConnectPeer(echo.port);
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(WriteAll(client.Get(), "ping"));
    ASSERT_EQ(ReadExactly(client.Get(), 4), "ping");

    echo.process.Signal(GetParam());
    EXPECT_EQ(echo.process.Wait(), 0);
    EXPECT_EQ(ReadToEnd(client.Get()), "");  // the peer sees the close
    EXPECT_EQ(ReadToEnd(echo.process.Err().Get()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EchoStopTest, testing::Values(SIGINT, SIGTERM),
                         [](const auto& row) { return row.param == SIGINT ? "SIGINT" : "SIGTERM"; });

TEST(EchoProgramTest, AnAddressInUseIsReportedInJapaneseWithStatusOne)
{
    PeerListener taken;
    ChildProcess echo(PONDMARK_ECHO_PATH, { "--bind", "127.0.0.1", std::to_string(taken.Port()) });
    EXPECT_EQ(echo.Wait(), 1);
    EXPECT_EQ(ReadToEnd(echo.Err().Get()),
              "pondmark-echo: 127.0.0.1 port " + std::to_string(taken.Port()) + ": 10048 アドレスが使用中です。\n");
    EXPECT_EQ(ReadToEnd(echo.Out().Get()), "");
}

TEST(EchoProgramTest, ListensOnEveryAddressByDefault)
{
    ChildProcess echo(PONDMARK_ECHO_PATH, { "0" });
    const auto line = ReadLine(echo.Out().Get());
    ASSERT_TRUE(line);
    constexpr std::string_view prefix = "listening on 0.0.0.0:";
    ASSERT_TRUE(line->starts_with(prefix)) << *line;
    const auto port = static_cast<std::uint16_t>(std::stoul(line->substr(prefix.size())));
    Fd client = ConnectPeer(port);  // reached through loopback
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(WriteAll(client.Get(), "any"));
    EXPECT_EQ(ReadExactly(client.Get(), 3), "any");
    echo.Signal(SIGTERM);
    EXPECT_EQ(echo.Wait(), 0);
}

struct OutOfDescriptorsCase {
    const char* name;
    std::vector<std::string> options;
};

// By its name, so that the test's name stays the same from build to build.
[[maybe_unused]] void PrintTo(const OutOfDescriptorsCase& row, std::ostream* out)
{
    *out << row.name;
}

class EchoOutOfDescriptorsTest : public testing::TestWithParam<OutOfDescriptorsCase> { };

TEST_P(EchoOutOfDescriptorsTest, SaysSoOnceAndAcceptsAgainWhenDescriptorsAreFree)
{
#ifdef PONDMARK_UNDEFINED_SANITIZER
    // Its check of a virtual call needs a descriptor of its own: in thread mode the pump's
    // worker is tried again while none is left, and the sanitizer then reports calls it could
    // not check (and stops the server).
    if (GetParam().options.empty())
        GTEST_SKIP() << "thread mode cannot run out of descriptors under the undefined-behaviour sanitizer";
#endif
    EchoServer echo(GetParam().options);
    // A few descriptors more than the server holds now, so that a handful of clients use them up.
    const auto open = std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(echo.process.Pid()) + "/fd"),
                                    std::filesystem::directory_iterator());
    const rlimit limit { static_cast<rlim_t>(open + 6), static_cast<rlim_t>(open + 6) };
    ASSERT_EQ(prlimit(echo.process.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    // One client after another, each echoed before the next comes, until the server says that
    // it has run out; the client then waiting has not been taken.
    const int error = echo.process.Err().Get();
    std::vector<Fd> served;
    Fd waiting;
    std::string report;
    for (int i = 0; i < 64 && !waiting.Valid(); ++i) {
        Fd client = ConnectPeer(echo.port);
        ASSERT_TRUE(client.Valid());
        ASSERT_TRUE(WriteAll(client.Get(), "ping"));
        std::array ready { pollfd { client.Get(), POLLIN, 0 }, pollfd { error, POLLIN, 0 } };
        ASSERT_GT(poll(ready.data(), ready.size(), static_cast<int>(kSafetyTimeout.count() * 1000)), 0);
        if (ready[1].revents != 0) {
            report = ReadLine(error).value_or("");
            waiting = std::move(client);
            break;
        }
        ASSERT_EQ(ReadExactly(client.Get(), 4), "ping");
        served.push_back(std::move(client));
    }
    ASSERT_TRUE(waiting.Valid()) << "the server never ran out of descriptors";
    EXPECT_EQ(report, "pondmark-echo: 127.0.0.1 port " + std::to_string(echo.port)
                          + ": 10024 too many open files (new connections wait until descriptors are free)");
    ASSERT_FALSE(served.empty());

    // A connection that goes frees its descriptor: the waiting client is taken and served.
    served.front().Reset();
    EXPECT_EQ(ReadExactly(waiting.Get(), 4), "ping");
    // Those served all along still are, while descriptors are still short (in thread mode the
    // pump's worker may find no descriptor for itself).
    for (std::size_t i = 1; i < served.size(); ++i) {
        ASSERT_TRUE(WriteAll(served[i].Get(), "more"));
        EXPECT_EQ(ReadExactly(served[i].Get(), 4), "more");
    }
    // With more descriptors free, a newcomer is served at once.
    served.clear();
    Fd newcomer = ConnectPeer(echo.port);
    ASSERT_TRUE(newcomer.Valid());
    ASSERT_TRUE(WriteAll(newcomer.Get(), "late"));
    EXPECT_EQ(ReadExactly(newcomer.Get(), 4), "late");

    echo.process.Signal(SIGTERM);
    EXPECT_EQ(echo.process.Wait(), 0);
    EXPECT_EQ(ReadToEnd(error), "");  // said once
}

INSTANTIATE_TEST_SUITE_P(Modes, EchoOutOfDescriptorsTest,
                         testing::Values(OutOfDescriptorsCase { "ThreadMode", {} },
                                         OutOfDescriptorsCase { "TimerMode", { "--timer" } }),
                         [](const auto& row) { return std::string(row.param.name); });

// Standard clients: each sends its input, shuts down its sending side at the end of it, and
// prints what comes back until the server closes.
struct StandardPeer {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;  // "PORT" stands for the server's port
};

class EchoWithStandardPeerTest : public testing::TestWithParam<StandardPeer> { };

TEST_P(EchoWithStandardPeerTest, GetsItsInputBack)
{
    const StandardPeer& peer = GetParam();
    if (!OnPath(peer.program))
        GTEST_SKIP() << peer.program << " is not installed (scripts/setup.sh installs it)";
    EchoServer echo;
    std::vector<std::string> arguments;
    for (const auto& argument : peer.arguments) {
        std::string filled = argument;
        if (const auto at = filled.find("PORT"); at != std::string::npos)
            filled.replace(at, 4, std::to_string(echo.port));
        arguments.push_back(filled);
    }

    std::string input(300000, '\0');
    PatternStream(9).Fill(input);
    ChildProcess client("/usr/bin/env", [&] {
        std::vector<std::string> all { peer.program };
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }());
    std::thread writer([&] {
        EXPECT_TRUE(WriteAll(client.In().Get(), input));
        client.In().Reset();
    });
    const std::string output = ReadToEnd(client.Out().Get());
    writer.join();
    EXPECT_EQ(client.Wait(), 0) << ReadToEnd(client.Err().Get());
    EXPECT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input);
}

const char* const kPythonClient = R"(
import socket, sys, threading
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
def send():
    s.sendall(sys.stdin.buffer.read())
    s.shutdown(socket.SHUT_WR)
threading.Thread(target=send).start()
while True:
    data = s.recv(65536)
    if not data:
        break
    sys.stdout.buffer.write(data)
)";

INSTANTIATE_TEST_SUITE_P(Peers, EchoWithStandardPeerTest,
                         testing::Values(StandardPeer { "nc", "nc", { "-N", "127.0.0.1", "PORT" } },
                                         // socat's -t is only its safety limit after the input ends.
                                         StandardPeer { "socat", "socat", { "-t", "60", "-", "TCP:127.0.0.1:PORT" } },
                                         StandardPeer { "python3", "python3", { "-c", kPythonClient, "PORT" } }),
                         [](const auto& row) { return std::string(row.param.name); });

}
}

}  // namespace pondmark
