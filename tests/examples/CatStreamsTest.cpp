// pondmark-cat's standard streams as a shell hands them over: input from a file or /dev/null
// (which epoll cannot watch), and an output whose reader pauses.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace pondmark {

namespace exampletest {
namespace {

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

    // The peer floods the client while the client's standard output, whose reader (this test)
    // does not read, is full, then proves that the client's loop still runs: a line on its
    // standard input still reaches the peer. A client stuck in a write to its output would never
    // pass it on. The flood is written from a thread of its own, since a client that holds the
    // peer back (as it should) takes only part of it until its output is read.
    [[nodiscard]] std::thread FillOutputAndProveTheLoopRuns(ChildProcess& cat, Fd& connection, const std::string& flood)
    {
        ShrinkOutput(cat);
        std::thread writer([&connection, &flood] { (void)WriteAll(connection.Get(), flood); });
        EXPECT_TRUE(WriteAll(cat.In().Get(), "still here"));
        EXPECT_EQ(ReadExactly(connection.Get(), 10), "still here");
        return writer;
    }

    // A small pipe or socket buffer, so that little of what the client writes fits in it.
    void ShrinkOutput(ChildProcess& cat) const
    {
        if (GetParam().outputOnSocket) {
            const int size = 4096;
            (void)setsockopt(cat.Out().Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        } else {
            (void)fcntl(cat.Out().Get(), F_SETPIPE_SZ, 4096);
        }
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
    std::thread writer = FillOutputAndProveTheLoopRuns(cat, connection, flood);

    cat.Signal(SIGINT);
    EXPECT_EQ(cat.Wait(), 130);
    // The client's end is gone, so the rest of the flood fails and the writer ends.
    writer.join();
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
    std::thread writer = FillOutputAndProveTheLoopRuns(cat, connection, flood);

    cat.In().Reset();
    std::string output;
    std::thread reader([&cat, &output] { output = ReadToEnd(cat.Out().Get()); });
    // The whole flood goes once the client's output is read; then the peer closes.
    writer.join();
    connection.Reset();
    reader.join();
    EXPECT_EQ(output.size(), flood.size());
    EXPECT_TRUE(output == flood);
    EXPECT_EQ(cat.Wait(), 0);
}

// Resident memory of a process, in KiB (0 when it cannot be read).
long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

TEST_P(CatPausedReaderTest, APeerThatFloodsIsHeldBackInsteadOfFillingMemory)
{
    PeerListener peer;
    ChildProcess cat = StartCat(peer.Port());
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    ShrinkOutput(cat);
    ASSERT_TRUE(WriteAll(cat.In().Get(), "started"));
    ASSERT_EQ(ReadExactly(connection.Get(), 7), "started");
    const long residentBefore = ResidentKiB(cat.Pid());
    ASSERT_GT(residentBefore, 0);

    // The peer goes on writing while nobody reads the client's output: a client that holds the
    // peer back leaves it unable to write, one that does not takes in all of it. The quiet second
    // only decides when memory is read, not whether the test passes.
    constexpr std::size_t kMore = 128 << 20;
    const std::string block(1 << 20, 'x');
    std::size_t written = 0;
    while (written < kMore) {
        const ssize_t n = ::send(connection.Get(), block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR)) << std::strerror(errno);
        pollfd room { connection.Get(), POLLOUT, 0 };
        if (::poll(&room, 1, 1000) == 0)
            break;
    }
    const long growth = ResidentKiB(cat.Pid()) - residentBefore;
    EXPECT_LT(written, kMore) << "the client took in everything the peer sent";
    // Held back, its loop still runs.
    EXPECT_TRUE(WriteAll(cat.In().Get(), "still here"));
    EXPECT_EQ(ReadExactly(connection.Get(), 10), "still here");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizer builds keep freed memory in quarantine, so their resident size says nothing here.
    EXPECT_LE(growth, 16L << 10) << "resident memory grew by " << growth << " KiB";
#else
    (void)growth;
#endif

    cat.Signal(SIGTERM);
    EXPECT_EQ(cat.Wait(), 143);
}

INSTANTIATE_TEST_SUITE_P(Outputs, CatPausedReaderTest,
                         testing::Values(PausedReaderCase { "PipeThreadMode", false, false },
                                         PausedReaderCase { "PipeTimerMode", true, false },
                                         PausedReaderCase { "SocketThreadMode", false, true },
                                         PausedReaderCase { "SocketTimerMode", true, true }),
                         [](const auto& row) { return std::string(row.param.name); });

}
}

}  // namespace pondmark
