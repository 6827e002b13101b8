// pondmark-echo short of memory or of threads, against peers that push without reading and then
// read back: every connection gives every byte back in order or is visibly reset (the peer sees
// a reset, never an orderly end with bytes missing, never a connection that stops moving), and
// the server survives and ends on SIGTERM with status 0. The scarcity is a limit on the server's
// process (prlimit): its address space, or the threads its user may run (the server then runs
// as a user of its own, as the limit counts every thread of the user, and root's not at all).
// PONDMARK_SOAK=1 runs the full-length form: 300 peers under 400 MiB, 200 peers under 30
// threads.

#include "tests/reliability/EchoProcess.h"
#include "tests/reliability/PushingPeers.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace reliability;

namespace {

[[nodiscard]] bool FullLength()
{
    const char* soak = std::getenv("PONDMARK_SOAK");
    return soak != nullptr && std::string(soak) == "1";
}

enum class Scarce { Memory, Threads };

struct ScarcityRow {
    const char* name;
    Scarce scarce;
    bool timerMode;
    // Reduced form, then full length: the limit (MiB of address space, or threads) and the peers.
    long limit;
    std::size_t peers;
    long fullLimit;
    std::size_t fullPeers;
};

// Each connection of the echo holds up to 3 MiB (1 MiB unread, 2 MiB queued) while its peer does
// not read, so these peers need far more than the limit lets the server have; a thread-mode
// connection whose peer does not read keeps a worker waiting for room.
constexpr ScarcityRow kRows[] {
    { "MemoryThreadMode", Scarce::Memory, false, 160, 100, 400, 300 },
    { "MemoryTimerMode", Scarce::Memory, true, 160, 100, 400, 300 },
    { "ThreadsThreadMode", Scarce::Threads, false, 12, 60, 30, 200 },
};

// More than a connection's share of the server and the system's buffers holds, so that each
// peer is held back before it has sent it all.
constexpr std::size_t kBytesPerPeer = 16u << 20;

// The wrapper that starts the server under the row's limit.
std::vector<std::string> LimitWrapper(const ScarcityRow& row, long limit)
{
    if (row.scarce == Scarce::Memory)
        return { "prlimit", "--as=" + std::to_string(limit << 20), "--" };
    // A user that runs nothing else, so that the count is the server's own threads.
    const std::string user = std::to_string(2000000000L + static_cast<long>(getpid()));
    return { "setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups",
             "prlimit", "--nproc=" + std::to_string(limit), "--" };
}

class EchoScarcityTest : public testing::TestWithParam<ScarcityRow> { };

TEST_P(EchoScarcityTest, EveryStreamComesBackWholeOrIsResetAndTheServerSurvives)
{
    const ScarcityRow& row = GetParam();
    if (SanitizerBuild())
        GTEST_SKIP() << "a sanitizer's run-time needs more address space and threads than the limits leave";
    if (row.scarce == Scarce::Threads && geteuid() != 0)
        GTEST_SKIP() << "the thread limit counts every process of the user: the server must run as a user of its own";
    ASSERT_GE(RaiseDescriptorLimit(), 1000);
    const long limit = FullLength() ? row.fullLimit : row.limit;
    const std::size_t peers = FullLength() ? row.fullPeers : row.peers;

    EchoProcess echo(PONDMARK_ECHO_PROGRAM, row.timerMode, LimitWrapper(row, limit));
    ASSERT_NE(echo.Port(), 0) << echo.ErrorOutput();
    const PushOutcome outcome =
        RunPushThenRead(echo.Port(), PushLoad { .peers = peers, .bytesPerPeer = kBytesPerPeer, .seed = 300 });
    EXPECT_EQ(outcome.failed, 0u) << "first: " << outcome.firstFailure << "\n" << echo.ErrorOutput();
    EXPECT_EQ(outcome.intact + outcome.reset, peers) << outcome.intact << " intact, " << outcome.reset << " reset";
    EXPECT_EQ(echo.Stop(), std::optional<int>(0)) << echo.ErrorOutput();
    RecordProperty("intact", std::to_string(outcome.intact));
    RecordProperty("reset", std::to_string(outcome.reset));
}

INSTANTIATE_TEST_SUITE_P(Limits, EchoScarcityTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<ScarcityRow>& row) { return std::string(row.param.name); });

}
