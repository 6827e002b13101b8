// pondmark-cat's standard streams as a shell hands them over: input from a file or /dev/null
// (which epoll cannot watch), and an output whose reader pauses.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace exampletest {
namespace {

std::vector<std::string> CatArguments(bool timerMode, std::uint16_t port)
{
    std::vector<std::string> arguments;
    if (timerMode)
        arguments.push_back("--timer");
    arguments.insert(arguments.end(), { "127.0.0.1", std::to_string(port) });
    return arguments;
}

struct InputCase {
    const char* name;
    ChildProcess::Input input;
    std::size_t fileSize;  // for a file
    bool timerMode;
};

class CatUnwatchableInputTest : public testing::TestWithParam<InputCase> { };

TEST_P(CatUnwatchableInputTest, IsSentWholeAndThenEndsTheSendingDirection)
{
    const InputCase& row = GetParam();
    std::string contents(row.fileSize, '\0');
    PatternStream(31).Fill(contents);
    const TemporaryFile file(contents);
    PeerListener peer;
    ChildProcess::Setup setup;
    setup.input = row.input;
    setup.inputFile = file.Path();
    ChildProcess cat(PONDMARK_CAT_PATH, CatArguments(row.timerMode, peer.Port()), setup);
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    const std::string received = ReadToEnd(connection.Get());  // up to the end of stream
    EXPECT_EQ(received.size(), contents.size());
    EXPECT_TRUE(received == contents);
    ASSERT_TRUE(WriteAll(connection.Get(), "done"));
    connection.Reset();
    EXPECT_EQ(ReadToEnd(cat.Out().Get()), "done");
    EXPECT_EQ(cat.Wait(), 0);
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CatUnwatchableInputTest,
    testing::Values(InputCase { "DevNullThreadMode", ChildProcess::Input::Null, 0, false },
                    InputCase { "DevNullTimerMode", ChildProcess::Input::Null, 0, true },
                    InputCase { "SmallFileThreadMode", ChildProcess::Input::File, 1000, false },
                    InputCase { "LargeFileThreadMode", ChildProcess::Input::File, 12 << 20, false },
                    InputCase { "LargeFileTimerMode", ChildProcess::Input::File, 12 << 20, true },
                    InputCase { "EmptyFileTimerMode", ChildProcess::Input::File, 0, true }),
    [](const auto& row) { return std::string(row.param.name); });

struct PausedReaderCase {
    const char* name;
    bool timerMode;
    bool outputOnSocket;  // written with MSG_DONTWAIT rather than through a description of its own
};

class CatPausedReaderTest : public testing::TestWithParam<PausedReaderCase> {
protected:
    [[nodiscard]] ChildProcess StartCat(std::uint16_t port) const
    {
        ChildProcess::Setup setup;
        setup.outputOnSocket = GetParam().outputOnSocket;
        return ChildProcess(PONDMARK_CAT_PATH, CatArguments(GetParam().timerMode, port), setup);
    }

    // The peer fills the client's standard output, whose reader (this test) does not read, then
    // proves that the client's loop still runs: a line on its standard input still reaches the
    // peer. A client stuck in a write to its output would never pass it on.
    void FillOutputAndProveTheLoopRuns(ChildProcess& cat, Fd& connection, const std::string& flood)
    {
        // A small pipe or socket buffer, so that little of the flood fits in it.
        if (GetParam().outputOnSocket) {
            const int size = 4096;
            (void)setsockopt(cat.Out().Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        } else {
            (void)fcntl(cat.Out().Get(), F_SETPIPE_SZ, 4096);
        }
        ASSERT_TRUE(WriteAll(connection.Get(), flood));
        ASSERT_TRUE(WriteAll(cat.In().Get(), "still here"));
        ASSERT_EQ(ReadExactly(connection.Get(), 10), "still here");
    }
};

TEST_P(CatPausedReaderTest, ASignalStillEndsTheClient)
{
    PeerListener peer;
    ChildProcess cat = StartCat(peer.Port());
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    std::string flood(4 << 20, '\0');
    PatternStream(32).Fill(flood);
    FillOutputAndProveTheLoopRuns(cat, connection, flood);

    cat.Signal(SIGINT);
    EXPECT_EQ(cat.Wait(), 130);
    EXPECT_EQ(ReadToEnd(connection.Get()), "");
}

TEST_P(CatPausedReaderTest, EveryByteArrivesInOrderOnceTheReaderGoesOn)
{
    PeerListener peer;
    ChildProcess cat = StartCat(peer.Port());
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    std::string flood(6 << 20, '\0');
    PatternStream(33).Fill(flood);
    FillOutputAndProveTheLoopRuns(cat, connection, flood);

    cat.In().Reset();
    connection.Reset();
    const std::string output = ReadToEnd(cat.Out().Get());
    EXPECT_EQ(output.size(), flood.size());
    EXPECT_TRUE(output == flood);
    EXPECT_EQ(cat.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, CatPausedReaderTest,
                         testing::Values(PausedReaderCase { "PipeThreadMode", false, false },
                                         PausedReaderCase { "PipeTimerMode", true, false },
                                         PausedReaderCase { "SocketThreadMode", false, true },
                                         PausedReaderCase { "SocketTimerMode", true, true }),
                         [](const auto& row) { return std::string(row.param.name); });

}
}
