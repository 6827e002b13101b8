// How pondmark-cat ends, and what its exit status says: the peer's half-close does not end the
// sending, a reset is a failure, and SIGINT and SIGTERM give 130 and 143 after the connection
// is closed, as nc users know them.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace pondmark {

namespace exampletest {
namespace {

std::string ModeName(const testing::TestParamInfo<bool>& row)
{
    return row.param ? "TimerMode" : "ThreadMode";
}

class CatHalfCloseTest : public testing::TestWithParam<bool> { };

TEST_P(CatHalfCloseTest, APeerThatShutsDownItsSideStillGetsTheWholeInput)
{
    PeerListener peer;
    ChildProcess cat(PONDMARK_CAT_PATH, CatArguments(GetParam(), peer.Port()));
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    // The peer says its piece and ends its side before the client's input has even begun.
    ASSERT_TRUE(WriteAll(connection.Get(), "bye"));
    ASSERT_EQ(shutdown(connection.Get(), SHUT_WR), 0);
    EXPECT_EQ(ReadExactly(cat.Out().Get(), 3), "bye");

    std::string input(8 << 20, '\0');
    PatternStream(21).Fill(input);
    std::thread writer([&] {
        EXPECT_TRUE(WriteAll(cat.In().Get(), input));
        cat.In().Reset();
    });
    const std::string received = ReadToEnd(connection.Get());
    writer.join();
    EXPECT_EQ(received.size(), input.size());
    EXPECT_TRUE(received == input);
    EXPECT_EQ(cat.Wait(), 0);
    EXPECT_EQ(ReadToEnd(cat.Out().Get()), "");
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, CatHalfCloseTest, testing::Bool(), ModeName);

// A reset by the peer is a failure, whether it comes while the client sends or while it idles.
enum class ResetWhile { Idle, Sending };

struct ResetCase {
    const char* name;
    ResetWhile when;
    bool timerMode;
};

class CatResetTest : public testing::TestWithParam<ResetCase> { };

TEST_P(CatResetTest, EndsWithStatusOneAndSaysSo)
{
    const ResetCase& row = GetParam();
    PeerListener peer;
    ChildProcess cat(PONDMARK_CAT_PATH, CatArguments(row.timerMode, peer.Port()));
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    std::thread writer;
    if (row.when == ResetWhile::Sending) {
        // More than the sockets hold, so the client is still sending when the reset comes.
        writer = std::thread([&] {
            std::string block(1 << 20, '\0');
            PatternStream(22).Fill(block);
            for (int i = 0; i < 64 && WriteAll(cat.In().Get(), block); ++i) {
            }
        });
        ASSERT_EQ(ReadExactly(connection.Get(), 1 << 16).size(), 1u << 16);
    }
    ResetClose(connection);
    EXPECT_EQ(cat.Wait(), 1);
    // The writer, if any, sees its reader gone with the program.
    if (writer.joinable())
        writer.join();
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "pondmark-cat: 127.0.0.1 port " + std::to_string(peer.Port())
                                              + ": 10054 接続がリモート側のマシンからリセットされました。\n");
}

INSTANTIATE_TEST_SUITE_P(Resets, CatResetTest,
                         testing::Values(ResetCase { "IdleThreadMode", ResetWhile::Idle, false },
                                         ResetCase { "IdleTimerMode", ResetWhile::Idle, true },
                                         ResetCase { "SendingThreadMode", ResetWhile::Sending, false },
                                         ResetCase { "SendingTimerMode", ResetWhile::Sending, true }),
                         [](const auto& row) { return std::string(row.param.name); });

struct StopCase {
    const char* name;
    int signal;
    int expectedStatus;
};

class CatStopTest : public testing::TestWithParam<StopCase> { };

TEST_P(CatStopTest, EndsWithTheShellsStatusForTheSignalAfterClosingTheConnection)
{
    const StopCase& row = GetParam();
    PeerListener peer;
    ChildProcess cat(PONDMARK_CAT_PATH, { "127.0.0.1", std::to_string(peer.Port()) });
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    // One round trip, so the client is surely in its loop when the signal comes.
    ASSERT_TRUE(WriteAll(cat.In().Get(), "ping"));
    ASSERT_EQ(ReadExactly(connection.Get(), 4), "ping");

    cat.Signal(row.signal);
    EXPECT_EQ(cat.Wait(), row.expectedStatus);
    EXPECT_EQ(ReadToEnd(connection.Get()), "");  // the peer sees the close
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, CatStopTest,
                         testing::Values(StopCase { "SIGINT", SIGINT, 130 }, StopCase { "SIGTERM", SIGTERM, 143 }),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CatEndingTest, InputThatEndsBeforeThePeerClosesIsZeroOnlyOnceThePeerHasClosed)
{
    PeerListener peer;
    ChildProcess cat(PONDMARK_CAT_PATH, { "127.0.0.1", std::to_string(peer.Port()) });
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    ASSERT_TRUE(WriteAll(cat.In().Get(), "question"));
    cat.In().Reset();
    EXPECT_EQ(ReadToEnd(connection.Get()), "question");  // end of stream after the input
    ASSERT_TRUE(WriteAll(connection.Get(), "answer"));
    connection.Reset();
    EXPECT_EQ(ReadToEnd(cat.Out().Get()), "answer");
    EXPECT_EQ(cat.Wait(), 0);
}

}
}

}  // namespace pondmark
