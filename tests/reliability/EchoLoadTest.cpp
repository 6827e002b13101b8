// pondmark-echo under load: a thousand clients at once, each echoing its own random bytes in
// pieces of random size, in both pump modes; then a churn of connections, some of which vanish
// mid-transfer. Every byte comes back in order, and the server ends with the descriptors and
// (within a tolerance) the memory it had before, and its memory stays flat over late rounds
// that are all alike. PONDMARK_SOAK=1 runs the full-length form.

#include "tests/reliability/EchoClients.h"
#include "tests/reliability/EchoProcess.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pondmark {

using namespace reliability;

namespace {

[[nodiscard]] bool FullLength()
{
    const char* soak = std::getenv("PONDMARK_SOAK");
    return soak != nullptr && std::string(soak) == "1";
}

class EchoLoadTest : public testing::TestWithParam<bool> {
protected:
    // In thread mode the platform keeps up to this many parked pool threads for later
    // workers, each with its stop descriptor: a bounded cache, not a leak. Timer mode uses no
    // workers, so there every descriptor must be back.
    [[nodiscard]] int PooledThreadDescriptors() const { return GetParam() ? 0 : 32; }

    void SetUp() override
    {
        // A thousand clients here, and as many sockets in the server, which inherits the limit.
        ASSERT_GE(RaiseDescriptorLimit(), 2200) << "the hard descriptor limit is too low for the load";
        m_echo = std::make_unique<EchoProcess>(PONDMARK_ECHO_PROGRAM, GetParam());
        ASSERT_NE(m_echo->Port(), 0) << m_echo->ErrorOutput();
        // Whatever the server creates once, on its first connection, is not part of the count.
        const EchoOutcome warmUp = RunEchoLoad(m_echo->Port(), EchoLoad { .clients = 2, .bytesPerClient = 1000 });
        ASSERT_EQ(warmUp.completed, 2u) << warmUp.firstFailure;
        m_descriptorsBefore = SettledDescriptors();
    }
    void TearDown() override
    {
        if (!m_echo)
            return;
        const auto status = m_echo->Stop();
        EXPECT_EQ(status, std::optional<int>(0)) << m_echo->ErrorOutput();
    }

    // The server's descriptors once it has dealt with every close so far: a probe connection
    // is echoed only after the server has handled what came before it; the probe's own socket
    // is not counted.
    int SettledDescriptors()
    {
        Fd probe = ConnectPeer(m_echo->Port());
        EXPECT_TRUE(probe.Valid());
        EXPECT_TRUE(WriteAll(probe.Get(), "?"));
        EXPECT_EQ(ReadExactly(probe.Get(), 1), "?");
        return OpenDescriptors(m_echo->Pid()) - 1;
    }

    std::unique_ptr<EchoProcess> m_echo;
    int m_descriptorsBefore { 0 };
};

TEST_P(EchoLoadTest, AThousandClientsAtOnceGetEveryByteBackInOrder)
{
    EchoLoad load { .clients = 1000, .bytesPerClient = 1 << 20, .largestPiece = 65536, .seed = 1000 };
    if (!FullLength())
        load.bytesPerClient = SanitizerBuild() ? 4 << 10 : 32 << 10;
    const EchoOutcome outcome = RunEchoLoad(m_echo->Port(), load);
    EXPECT_EQ(outcome.completed, load.clients) << outcome.failed << " failed; first: " << outcome.firstFailure;
    EXPECT_EQ(outcome.bytesEchoed, static_cast<std::uint64_t>(load.clients) * load.bytesPerClient);
    EXPECT_LE(SettledDescriptors(), m_descriptorsBefore + PooledThreadDescriptors());
}

TEST_P(EchoLoadTest, AChurnOfConnectionsEndsWithTheDescriptorsAndMemoryItStartedWith)
{
    const int rounds = FullLength() ? 400 : SanitizerBuild() ? 10 : 30;
    const int warmUpRounds = FullLength() ? 40 : SanitizerBuild() ? 3 : 6;
    long residentAfterWarmUp = 0;
    for (int round = 0; round < rounds; ++round) {
        // Short connections that send and close, longer ones, and every fourth vanishing.
        const EchoLoad load { .clients = 50,
                              .bytesPerClient = static_cast<std::size_t>(round % 3 == 0 ? 200000 : 3000),
                              .largestPiece = 16384,
                              .seed = 77 + static_cast<std::uint64_t>(round) * 1000,
                              .vanishEvery = 4 };
        const EchoOutcome outcome = RunEchoLoad(m_echo->Port(), load);
        ASSERT_EQ(outcome.failed, 0u) << "round " << round << ": " << outcome.firstFailure;
        ASSERT_EQ(outcome.completed + outcome.vanished, load.clients);
        if (round + 1 == warmUpRounds)
            residentAfterWarmUp = ResidentKiB(m_echo->Pid());
    }
    EXPECT_LE(SettledDescriptors(), m_descriptorsBefore + PooledThreadDescriptors());
    // The address sanitizer keeps freed memory in quarantine, so resident memory says nothing
    // there; its leak check in the server's exit (a non-zero status in TearDown) stands in.
    if (SanitizerBuild())
        return;
    const long residentAtEnd = ResidentKiB(m_echo->Pid());
    ASSERT_GT(residentAfterWarmUp, 0);
    // The allocator keeps some of what it was given; growth with the number of rounds is a leak.
    EXPECT_LE(residentAtEnd, residentAfterWarmUp + std::max(16384L, residentAfterWarmUp / 4))
        << "VmRSS after warm-up " << residentAfterWarmUp << " KiB, at the end " << residentAtEnd << " KiB";

    // A slow leak fits in that tolerance (about 10 KiB a connection over these rounds). Rounds
    // all alike bring the allocator to a steady state; from a late checkpoint on, what one
    // connection leaves behind adds up with each round, while the allocator's own steps stay
    // far below a kilobyte or two a connection.
    const int steadyRounds = FullLength() ? 100 : 30;
    const int checkpointRound = steadyRounds / 4;
    const EchoLoad steady { .clients = 50, .bytesPerClient = 3000, .largestPiece = 4096, .seed = 5, .vanishEvery = 4 };
    long residentAtCheckpoint = 0;
    for (int round = 0; round < steadyRounds; ++round) {
        const EchoOutcome outcome = RunEchoLoad(m_echo->Port(), steady);
        ASSERT_EQ(outcome.failed, 0u) << "steady round " << round << ": " << outcome.firstFailure;
        ASSERT_EQ(outcome.completed + outcome.vanished, steady.clients);
        if (round + 1 == checkpointRound)
            residentAtCheckpoint = ResidentKiB(m_echo->Pid());
    }
    const long residentAfterSteadyRounds = ResidentKiB(m_echo->Pid());
    ASSERT_GT(residentAtCheckpoint, 0);
    constexpr long kAllowedKiBPerConnection = 2;
    const long connections = static_cast<long>(steadyRounds - checkpointRound) * static_cast<long>(steady.clients);
    EXPECT_LE(residentAfterSteadyRounds - residentAtCheckpoint, kAllowedKiBPerConnection * connections)
        << "VmRSS grew from " << residentAtCheckpoint << " KiB to " << residentAfterSteadyRounds << " KiB over the last "
        << connections << " connections";
}

INSTANTIATE_TEST_SUITE_P(BothPumps, EchoLoadTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? std::string("TimerMode") : std::string("ThreadMode");
                         });

}

}  // namespace pondmark
