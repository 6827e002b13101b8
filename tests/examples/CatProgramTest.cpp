// pondmark-cat as a program: connecting by address and by name, both directions byte for
// byte, the peer's close, and the errors it reports.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <thread>
#include <tuple>

namespace pondmark {

namespace exampletest {
namespace {

using HostAndMode = std::tuple<std::string, bool>;

class CatConnectTest : public testing::TestWithParam<HostAndMode> {
protected:
    [[nodiscard]] std::vector<std::string> Arguments(std::uint16_t port) const
    {
        const auto& [host, timerMode] = GetParam();
        std::vector<std::string> arguments;
        if (timerMode)
            arguments.push_back("--timer");
        arguments.push_back(host);
        arguments.push_back(std::to_string(port));
        return arguments;
    }
};

TEST_P(CatConnectTest, CarriesBothDirectionsByteForByteAndEndsWhenThePeerCloses)
{
    PeerListener peer;
    ChildProcess cat(PONDMARK_CAT_PATH, Arguments(peer.Port()));
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());

    std::string toPeer(1 << 20, '\0');
    PatternStream(1).Fill(toPeer);
    std::string fromPeer(700000, '\0');
    PatternStream(2).Fill(fromPeer);

    // Every stream runs at once, as a pipeline would: the test must not hold up one of them.
    std::thread input([&] {
        EXPECT_TRUE(WriteAll(cat.In().Get(), toPeer));
        cat.In().Reset();  // ends the sending direction only
    });
    std::thread peerSends([&] { EXPECT_TRUE(WriteAll(connection.Get(), fromPeer)); });
    std::string output;
    std::thread outputReader([&] { output = ReadExactly(cat.Out().Get(), fromPeer.size()); });
    EXPECT_TRUE(ReadExactly(connection.Get(), toPeer.size()) == toPeer);
    // End of stream follows the input, while the other direction is still carrying bytes.
    EXPECT_EQ(ReadToEnd(connection.Get()), "");
    input.join();
    peerSends.join();
    outputReader.join();
    EXPECT_TRUE(output == fromPeer);

    connection.Reset();
    EXPECT_EQ(cat.Wait(), 0);
    EXPECT_EQ(ReadToEnd(cat.Out().Get()), "");
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "");
}

INSTANTIATE_TEST_SUITE_P(HostsAndModes, CatConnectTest,
                         testing::Combine(testing::Values("127.0.0.1", "localhost"), testing::Bool()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param) == "localhost" ? "HostName" : "DottedAddress")
                                 + (std::get<1>(row.param) ? "TimerMode" : "ThreadMode");
                         });

TEST(CatProgramTest, BytesSentJustBeforeThePeerClosesAllReachStandardOutput)
{
    PeerListener peer;
    ChildProcess cat(PONDMARK_CAT_PATH, { "127.0.0.1", std::to_string(peer.Port()) });
    std::string last(3 << 20, '\0');
    PatternStream(3).Fill(last);
    {
        Fd connection = peer.Accept();
        ASSERT_TRUE(connection.Valid());
        ASSERT_TRUE(WriteAll(connection.Get(), last));
    }  // closed at once, with everything still on its way
    cat.In().Reset();  // the client ends once its input has ended too
    const std::string output = ReadToEnd(cat.Out().Get());
    EXPECT_EQ(output.size(), last.size());
    EXPECT_TRUE(output == last);
    EXPECT_EQ(cat.Wait(), 0);
}

TEST(CatProgramTest, InputThatCannotBeWatchedIsReadInTurn)
{
    // /dev/null cannot be watched by epoll; it is read as a file, and its end is seen at once.
    PeerListener peer;
    ChildProcess cat(PONDMARK_CAT_PATH, { "127.0.0.1", std::to_string(peer.Port()) }, ChildProcess::Input::Null);
    {
        Fd connection = peer.Accept();
        ASSERT_TRUE(connection.Valid());
        ASSERT_TRUE(WriteAll(connection.Get(), "still answered"));
    }
    EXPECT_EQ(ReadToEnd(cat.Out().Get()), "still answered");
    EXPECT_EQ(cat.Wait(), 0);
}

struct ReportedFailure {
    const char* name;
    std::string host;  // empty: 127.0.0.1 on a port where nothing listens
    std::string expectedError;  // "PORT" stands for the port used
};

class CatFailureTest : public testing::TestWithParam<ReportedFailure> { };

TEST_P(CatFailureTest, IsPrintedInJapaneseAndEndsWithStatusOne)
{
    const ReportedFailure& failure = GetParam();
    std::uint16_t port = 80;
    Fd reserved;
    if (failure.host.empty())
        reserved = ReserveClosedPort(port);
    ChildProcess cat(PONDMARK_CAT_PATH, { failure.host.empty() ? "127.0.0.1" : failure.host, std::to_string(port) });
    EXPECT_EQ(cat.Wait(), 1);
    std::string expectedError = failure.expectedError;
    expectedError.replace(expectedError.find("PORT"), 4, std::to_string(port));
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), expectedError);
    EXPECT_EQ(ReadToEnd(cat.Out().Get()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CatFailureTest,
    testing::Values(ReportedFailure { "Refused", "", "pondmark-cat: 127.0.0.1 port PORT: 10061 接続が強制的に拒絶されました。\n" },
                    // The reserved .invalid domain never resolves, and asks no server.
                    ReportedFailure { "UnknownHost", "no-such-host.invalid",
                                      "pondmark-cat: no-such-host.invalid port PORT: 11001 正式応答。ホストが見つかりません。\n" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CatProgramTest, TalksToAStandardServer)
{
    if (!OnPath("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // A few lines of Python: echo everything, and close once the expected count has come.
    const char* const server = R"(
import socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
left = int(sys.argv[1])
while left > 0:
    data = connection.recv(65536)
    if not data:
        break
    connection.sendall(data)
    left -= len(data)
connection.close()
)";
    std::string input(500000, '\0');
    PatternStream(4).Fill(input);
    ChildProcess python("/usr/bin/env", { "python3", "-c", server, std::to_string(input.size()) });
    const auto portLine = ReadLine(python.Out().Get());
    ASSERT_TRUE(portLine);

    ChildProcess cat(PONDMARK_CAT_PATH, { "localhost", *portLine });
    std::thread writer([&] {
        EXPECT_TRUE(WriteAll(cat.In().Get(), input));
        cat.In().Reset();
    });
    const std::string output = ReadToEnd(cat.Out().Get());
    writer.join();
    EXPECT_TRUE(output == input);
    EXPECT_EQ(cat.Wait(), 0);
    EXPECT_EQ(python.Wait(), 0);
}

TEST(CatProgramTest, TheServerSeesEndOfStreamAfterTheInputAndItsLaterReplyStillArrives)
{
    if (!OnPath("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // Reads until end of stream, says how much came, then answers with all of it reversed and
    // closes: the answer can only come after the client has shut down its sending direction.
    const char* const server = R"(
import socket
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
received = bytearray()
while True:
    data = connection.recv(65536)
    if not data:
        break
    received += data
print("end of stream after", len(received), flush=True)
connection.sendall(bytes(reversed(received)))
connection.close()
)";
    std::string input(300000, '\0');
    PatternStream(5).Fill(input);
    ChildProcess python("/usr/bin/env", { "python3", "-c", server });
    const auto portLine = ReadLine(python.Out().Get());
    ASSERT_TRUE(portLine);

    ChildProcess cat(PONDMARK_CAT_PATH, { "127.0.0.1", *portLine });
    std::thread writer([&] {
        EXPECT_TRUE(WriteAll(cat.In().Get(), input));
        cat.In().Reset();
    });
    const std::string output = ReadToEnd(cat.Out().Get());
    writer.join();
    EXPECT_EQ(ReadLine(python.Out().Get()), "end of stream after " + std::to_string(input.size()));
    EXPECT_TRUE(output == std::string(input.rbegin(), input.rend()));
    EXPECT_EQ(cat.Wait(), 0);
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "");
    EXPECT_EQ(python.Wait(), 0);
}

}
}

}  // namespace pondmark
