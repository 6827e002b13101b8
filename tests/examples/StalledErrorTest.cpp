// Standard error that nobody reads (a paused pager, a stalled logger, a terminal after Ctrl-S):
// the example programs go on serving and end on SIGINT and SIGTERM, error lines that do not fit
// are dropped and counted, and the lines that do go are whole.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace pondmark {

namespace exampletest {
namespace {

enum class ErrorTarget { Pipe, Terminal };

// Where the program's standard error goes: the test holds the far end and reads it only when
// it chooses to.
struct StalledError {
    explicit StalledError(ErrorTarget target)
    {
        if (target == ErrorTarget::Pipe) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0)
                throw std::runtime_error("pipe2 failed");
            reader = Fd(ends[0]);
            writer = Fd(ends[1]);
            // The smallest pipe, so that a few dozen lines fill it.
            (void)fcntl(reader.Get(), F_SETPIPE_SZ, 4096);
            return;
        }
        int master = -1;
        int slave = -1;
        termios raw {};
        cfmakeraw(&raw);  // no "\r" before each "\n", no echo back into the line
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        reader = Fd(master);
        writer = Fd(slave);
        (void)fcntl(master, F_SETFD, FD_CLOEXEC);
        (void)fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    Fd reader;
    Fd writer;  // the program's standard error
};

struct EchoCase {
    const char* name;
    bool timerMode;
    ErrorTarget target;
    bool withoutProc;
    int peers;  // enough to fill the target many times over
};

// By its name, so that the test's name stays the same from build to build.
[[maybe_unused]] void PrintTo(const EchoCase& row, std::ostream* out)
{
    *out << row.name;
}

class EchoStalledErrorTest : public testing::TestWithParam<EchoCase> { };

// Each peer sends and resets, which the server reports in one line.
void SendAndReset(std::uint16_t port, int peers)
{
    for (int i = 0; i < peers; ++i) {
        Fd peer = ConnectPeer(port);
        ASSERT_TRUE(peer.Valid());
        ASSERT_TRUE(WriteAll(peer.Get(), "some bytes, then a reset"));
        ResetClose(peer);
    }
}

[[nodiscard]] bool RoundTrip(std::uint16_t port)
{
    Fd client = ConnectPeer(port);
    return client.Valid() && WriteAll(client.Get(), "still served") && ReadExactly(client.Get(), 12) == "still served";
}

TEST_P(EchoStalledErrorTest, GoesOnServingDropsAndCountsLinesAndEndsOnSigterm)
{
    const EchoCase& row = GetParam();
    if (row.withoutProc)
        if (const auto why = ChildProcess::WhyProcCannotBeHidden())
            GTEST_SKIP() << *why;
    StalledError error(row.target);
    ChildProcess::Setup setup;
    setup.errorFd = error.writer.Get();
    setup.withoutProc = row.withoutProc;
    std::vector<std::string> arguments { "--bind", "127.0.0.1", "0" };
    if (row.timerMode)
        arguments.insert(arguments.begin(), "--timer");
    ChildProcess echo(PONDMARK_ECHO_PATH, arguments, setup);
    error.writer.Reset();  // the program's alone now
    const auto listening = ReadLine(echo.Out().Get());
    constexpr std::string_view kListening = "listening on 127.0.0.1:";
    ASSERT_TRUE(listening && listening->starts_with(kListening));
    const auto port = static_cast<std::uint16_t>(std::stoul(listening->substr(kListening.size())));
    ASSERT_TRUE(RoundTrip(port));
    const int threadsBefore = echo.Threads();
    const int descriptorsBefore = echo.OpenDescriptors();
    ASSERT_GT(threadsBefore, 0);
    ASSERT_GT(descriptorsBefore, 0);

    SendAndReset(port, row.peers);

    // Served after all of them: the window's thread is not stuck in a write.
    EXPECT_TRUE(RoundTrip(port));
    // Nothing waits in a write holding its thread and its connection (which held two descriptors
    // and a thread for each peer). The pool keeps up to 32 parked workers, and connections may
    // still be on their way out: the listener accepts what waits in batches, and the round trip's
    // client may be served while the last batches' resets are still queued, their workers still
    // running (on two processors over a hundred of them at once). A held thread per peer stays
    // far above either bound.
    EXPECT_LE(echo.Threads(), threadsBefore + 40 + row.peers / 2);
    EXPECT_LE(echo.OpenDescriptors(), descriptorsBefore + 40 + row.peers / 2);

    // Once standard error is read, what waited goes, and then the count of what did not fit.
    const std::string prefix = "pondmark-echo: 127.0.0.1 port ";
    std::size_t written = 0;
    std::optional<std::string> line;
    while ((line = ReadLine(error.reader.Get())) && line->starts_with(prefix)) {
        EXPECT_TRUE(line->ends_with("。")) << "not a whole line: " << *line;
        ++written;
    }
    ASSERT_TRUE(line) << "no count of dropped lines after " << written << " lines";
    const std::string notice = *line;
    EXPECT_TRUE(notice.starts_with("pondmark-echo: ") && notice.ends_with(" more error lines dropped")) << notice;
    const long dropped = std::strtol(notice.c_str() + 15, nullptr, 10);
    EXPECT_GT(dropped, 0) << notice;
    EXPECT_GT(written, 0u);
    EXPECT_GE(static_cast<long>(written) + dropped, row.peers / 2);

    echo.Signal(SIGTERM);
    EXPECT_EQ(echo.Wait(), 0);
    // Lines of the resets still on their way when the count went are whole too.
    const std::string rest = ReadToEnd(error.reader.Get());
    EXPECT_TRUE(rest.empty() || rest.ends_with("\n")) << rest;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, EchoStalledErrorTest,
    testing::Values(EchoCase { "PipeThreadMode", false, ErrorTarget::Pipe, false, 600 },
                    EchoCase { "PipeTimerMode", true, ErrorTarget::Pipe, false, 600 },
                    EchoCase { "PipeWithoutProcThreadMode", false, ErrorTarget::Pipe, true, 600 },
                    EchoCase { "PipeWithoutProcTimerMode", true, ErrorTarget::Pipe, true, 600 },
                    // A terminal holds some 64 KiB that nobody reads, some 600 lines.
                    EchoCase { "TerminalThreadMode", false, ErrorTarget::Terminal, false, 2000 },
                    EchoCase { "TerminalWithoutProcTimerMode", true, ErrorTarget::Terminal, true, 2000 }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(EchoErrorLineTest, AppearsOnATerminalAtOnce)
{
    StalledError terminal(ErrorTarget::Terminal);
    ChildProcess::Setup setup;
    setup.errorFd = terminal.writer.Get();
    ChildProcess echo(PONDMARK_ECHO_PATH, { "--bind", "127.0.0.1", "0" }, setup);
    terminal.writer.Reset();
    const auto listening = ReadLine(echo.Out().Get());
    ASSERT_TRUE(listening);
    const auto port = static_cast<std::uint16_t>(std::stoul(listening->substr(listening->rfind(':') + 1)));
    SendAndReset(port, 1);
    const auto line = ReadLine(terminal.reader.Get());
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->starts_with("pondmark-echo: 127.0.0.1 port ")) << *line;
    echo.Signal(SIGTERM);
    EXPECT_EQ(echo.Wait(), 0);
}

TEST(EchoErrorLineTest, TheLastLineOfAFailedServerGoesOnceStandardErrorIsRead)
{
    PeerListener taken;
    StalledError error(ErrorTarget::Pipe);
    ASSERT_TRUE(WriteAll(error.writer.Get(), std::string(4096, '.')));  // full
    ChildProcess::Setup setup;
    setup.errorFd = error.writer.Get();
    ChildProcess echo(PONDMARK_ECHO_PATH, { "--bind", "127.0.0.1", std::to_string(taken.Port()) }, setup);
    error.writer.Reset();
    EXPECT_EQ(ReadExactly(error.reader.Get(), 4096), std::string(4096, '.'));
    EXPECT_EQ(ReadToEnd(error.reader.Get()),
              "pondmark-echo: 127.0.0.1 port " + std::to_string(taken.Port()) + ": 10048 アドレスが使用中です。\n");
    EXPECT_EQ(echo.Wait(), 1);
}

// pondmark-cat says what failed in its one line; here its input is a directory, which cannot be
// read. Its standard error is full before it starts.
struct CatCase {
    const char* name;
    bool timerMode;
    bool withoutProc;
};

[[maybe_unused]] void PrintTo(const CatCase& row, std::ostream* out)
{
    *out << row.name;
}

class CatStalledErrorTest : public testing::TestWithParam<CatCase> {
protected:
    void SetUp() override
    {
        if (GetParam().withoutProc)
            if (const auto why = ChildProcess::WhyProcCannotBeHidden())
                GTEST_SKIP() << *why;
        m_error = std::make_unique<StalledError>(ErrorTarget::Pipe);
        // One page fills the smallest pipe.
        ASSERT_TRUE(WriteAll(m_error->writer.Get(), std::string(4096, '.')));
        ChildProcess::Setup setup;
        setup.input = ChildProcess::Input::File;
        setup.inputFile = std::filesystem::temp_directory_path().string();
        setup.errorFd = m_error->writer.Get();
        setup.withoutProc = GetParam().withoutProc;
        m_cat = std::make_unique<ChildProcess>(PONDMARK_CAT_PATH, CatArguments(GetParam().timerMode, m_peer.Port()),
                                               setup);
        m_error->writer.Reset();
        // The connection closes once the client has failed and has let its connection go: it is
        // not stuck writing its line.
        Fd connection = m_peer.Accept();
        ASSERT_TRUE(connection.Valid());
        const StreamRead read = ReadUntilTheEnd(connection.Get());
        ASSERT_TRUE(read.ended) << "the client still holds its connection";
    }

    PeerListener m_peer;
    std::unique_ptr<StalledError> m_error;
    std::unique_ptr<ChildProcess> m_cat;
};

TEST_P(CatStalledErrorTest, ASignalEndsItWhileItsLineWaits)
{
    m_cat->Signal(SIGTERM);
    EXPECT_EQ(m_cat->Wait(), 143);
    EXPECT_EQ(ReadToEnd(m_error->reader.Get()), std::string(4096, '.'));
}

TEST_P(CatStalledErrorTest, ItsLineGoesOnceStandardErrorIsReadAndThenItEnds)
{
    EXPECT_EQ(ReadExactly(m_error->reader.Get(), 4096), std::string(4096, '.'));
    EXPECT_EQ(ReadToEnd(m_error->reader.Get()), "pondmark-cat: standard input: Is a directory\n");
    EXPECT_EQ(m_cat->Wait(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, CatStalledErrorTest,
                         testing::Values(CatCase { "ThreadMode", false, false }, CatCase { "TimerMode", true, false },
                                         CatCase { "WithoutProcThreadMode", false, true },
                                         CatCase { "WithoutProcTimerMode", true, true }),
                         [](const auto& row) { return std::string(row.param.name); });

}
}

}  // namespace pondmark
