// pondmark-cat where /proc is not mounted (a minimal container, a chroot, a build sandbox):
// its standard output cannot be opened anew through /proc, and yet a reader that pauses must
// not hold it in a write, so that SIGINT and SIGTERM still end it; and the outputs that never
// keep a writer waiting (a file, /dev/null, a closed descriptor) still get every byte.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

namespace pondmark {

namespace exampletest {
namespace {

struct SignalCase {
    const char* name;
    bool timerMode;
    int signal;
    int expectedStatus;
};

// By its name, so that the test's name stays the same from build to build.
[[maybe_unused]] void PrintTo(const SignalCase& row, std::ostream* out)
{
    *out << row.name;
}

class CatWithoutProcSignalTest : public testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override
    {
        if (const auto why = ChildProcess::WhyProcCannotBeHidden())
            GTEST_SKIP() << *why;
    }
};

// The peer floods the client while nobody reads the client's standard output, then proves that
// the client's loop still runs: a line on its standard input still reaches the peer.
TEST_P(CatWithoutProcSignalTest, EndsWhileItsReaderIsPaused)
{
    const SignalCase& row = GetParam();
    PeerListener peer;
    ChildProcess::Setup setup;
    setup.withoutProc = true;
    ChildProcess cat(PONDMARK_CAT_PATH, CatArguments(row.timerMode, peer.Port()), setup);
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    (void)fcntl(cat.Out().Get(), F_SETPIPE_SZ, 4096);
    std::string flood(4 << 20, '\0');
    PatternStream(41).Fill(flood);
    std::thread writer([&connection, &flood] { (void)WriteAll(connection.Get(), flood); });
    EXPECT_TRUE(WriteAll(cat.In().Get(), "still here"));
    EXPECT_EQ(ReadExactly(connection.Get(), 10), "still here");

    cat.Signal(row.signal);
    EXPECT_EQ(cat.Wait(), row.expectedStatus);
    writer.join();  // the client's end is gone, so the rest of the flood fails
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, CatWithoutProcSignalTest,
                         testing::Values(SignalCase { "SIGINTThreadMode", false, SIGINT, 130 },
                                         SignalCase { "SIGTERMThreadMode", false, SIGTERM, 143 },
                                         SignalCase { "SIGINTTimerMode", true, SIGINT, 130 },
                                         SignalCase { "SIGTERMTimerMode", true, SIGTERM, 143 }),
                         [](const auto& row) { return std::string(row.param.name); });

class CatWithoutProcModeTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (const auto why = ChildProcess::WhyProcCannotBeHidden())
            GTEST_SKIP() << *why;
    }
};

TEST_P(CatWithoutProcModeTest, EveryByteArrivesInOrderOnceThePausedReaderGoesOn)
{
    PeerListener peer;
    ChildProcess::Setup setup;
    setup.withoutProc = true;
    ChildProcess cat(PONDMARK_CAT_PATH, CatArguments(GetParam(), peer.Port()), setup);
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    (void)fcntl(cat.Out().Get(), F_SETPIPE_SZ, 4096);
    std::string flood(6 << 20, '\0');
    PatternStream(42).Fill(flood);
    std::thread writer([&connection, &flood] { (void)WriteAll(connection.Get(), flood); });
    // The loop runs while the output is full.
    EXPECT_TRUE(WriteAll(cat.In().Get(), "still here"));
    EXPECT_EQ(ReadExactly(connection.Get(), 10), "still here");

    cat.In().Reset();
    std::string output;
    std::thread reader([&cat, &output] { output = ReadToEnd(cat.Out().Get()); });
    writer.join();
    connection.Reset();
    reader.join();
    EXPECT_EQ(output.size(), flood.size());
    EXPECT_TRUE(output == flood);
    EXPECT_EQ(cat.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CatWithoutProcModeTest, testing::Bool(),
                         [](const auto& row) { return row.param ? "TimerMode" : "ThreadMode"; });

// Outputs that never keep a writer waiting, each with and without /proc.
enum class Output { File, DevNull, Closed };

struct OutputCase {
    const char* name;
    Output output;
    bool withoutProc;
};

[[maybe_unused]] void PrintTo(const OutputCase& row, std::ostream* out)
{
    *out << row.name;
}

class CatPlainOutputTest : public testing::TestWithParam<OutputCase> { };

TEST_P(CatPlainOutputTest, TakesEveryByteAndEndsWithStatusZero)
{
    const OutputCase& row = GetParam();
    if (row.withoutProc)
        if (const auto why = ChildProcess::WhyProcCannotBeHidden())
            GTEST_SKIP() << *why;
    const TemporaryFile file("");
    PeerListener peer;
    ChildProcess::Setup setup;
    setup.withoutProc = row.withoutProc;
    setup.input = ChildProcess::Input::Null;
    if (row.output == Output::File)
        setup.outputFile = file.Path();
    else if (row.output == Output::DevNull)
        setup.outputFile = "/dev/null";
    else
        setup.closeOutput = true;
    ChildProcess cat(PONDMARK_CAT_PATH, CatArguments(false, peer.Port()), setup);
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    std::string sent(3 << 20, '\0');
    PatternStream(43).Fill(sent);
    ASSERT_TRUE(WriteAll(connection.Get(), sent));
    connection.Reset();
    EXPECT_EQ(cat.Wait(), 0);
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "");
    if (row.output == Output::File) {
        std::ifstream written(file.Path(), std::ios::binary);
        std::stringstream contents;
        contents << written.rdbuf();
        EXPECT_TRUE(contents.str() == sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CatPlainOutputTest,
                         testing::Values(OutputCase { "File", Output::File, false },
                                         OutputCase { "FileWithoutProc", Output::File, true },
                                         OutputCase { "DevNull", Output::DevNull, false },
                                         OutputCase { "DevNullWithoutProc", Output::DevNull, true },
                                         OutputCase { "Closed", Output::Closed, false },
                                         OutputCase { "ClosedWithoutProc", Output::Closed, true }),
                         [](const auto& row) { return std::string(row.param.name); });

}
}

}  // namespace pondmark
