// pondmark-echo against peers that send and do not read: the server holds each connection back
// instead of holding what it sends, so its resident memory stays within a few MiB per
// connection, in both pump modes; once the peers read, every byte comes back in order and the
// server closes each connection after the peer's close.

#include "tests/reliability/EchoProcess.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace pondmark {

using namespace reliability;

namespace {

constexpr std::size_t kPeers = 4;
// Far more than the server and the system's buffers of one connection hold together.
constexpr std::size_t kBytesPerPeer = 64u << 20;
constexpr long kMostKiBPerConnection = 8 * 1024;
// A write that cannot go on for this long means the server is holding the peer back. Not a
// pass condition: a server that merely paused only makes the measurement come early.
constexpr int kHeldBackMs = 1000;

class EchoBoundedMemoryTest : public testing::TestWithParam<bool> { };

TEST_P(EchoBoundedMemoryTest, PeersThatDoNotReadAreHeldBackAndGetEveryByteOnceTheyRead)
{
    if (SanitizerBuild())
        GTEST_SKIP() << "a sanitizer's allocator keeps freed memory, so resident memory tells nothing";
    EchoProcess echo(PONDMARK_ECHO_PROGRAM, GetParam());
    ASSERT_NE(echo.Port(), 0) << echo.ErrorOutput();
    std::vector<Fd> peers;
    for (std::size_t i = 0; i < kPeers; ++i) {
        peers.push_back(ConnectPeer(echo.Port()));
        ASSERT_TRUE(peers.back().Valid());
    }
    // Every connection has been adopted once its first byte has come back.
    for (auto& peer : peers) {
        ASSERT_TRUE(WriteAll(peer.Get(), "?"));
        ASSERT_EQ(ReadExactly(peer.Get(), 1), "?");
    }
    const long residentBefore = ResidentKiB(echo.Pid());
    ASSERT_GT(residentBefore, 0);

    // Each peer writes its stream until the server holds it back (or all of it has gone).
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t heldBackOrDone = 0;
    bool readNow = false;
    std::atomic<long> residentMost { 0 };
    std::vector<std::thread> writers;
    std::vector<std::string> received(kPeers);
    for (std::size_t i = 0; i < kPeers; ++i) {
        writers.emplace_back([&, i] {
            const std::string stream = Pattern(kBytesPerPeer, i + 11);
            const int fd = peers[i].Get();
            std::size_t sent = 0;
            bool counted = false;
            const auto note = [&] {
                if (counted)
                    return;
                counted = true;
                std::lock_guard lock(mutex);
                ++heldBackOrDone;
                changed.notify_all();
            };
            while (sent < stream.size()) {
                const ssize_t n = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                pollfd p { fd, POLLOUT, 0 };
                if (::poll(&p, 1, counted ? -1 : kHeldBackMs) == 0)
                    note();
            }
            note();
            ::shutdown(fd, SHUT_WR);
        });
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return heldBackOrDone == kPeers; });
        residentMost.store(ResidentKiB(echo.Pid()));
        readNow = true;
    }
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < kPeers; ++i)
        readers.emplace_back([&, i] { received[i] = ReadToEnd(peers[i].Get()); });
    for (auto& writer : writers)
        writer.join();
    for (auto& reader : readers)
        reader.join();

    const long growth = residentMost.load() - residentBefore;
    EXPECT_LE(growth, kMostKiBPerConnection * static_cast<long>(kPeers))
        << "VmRSS before " << residentBefore << " KiB, while the peers were held back " << residentMost.load() << " KiB";
    for (std::size_t i = 0; i < kPeers; ++i) {
        const std::string expected = Pattern(kBytesPerPeer, i + 11);
        EXPECT_EQ(received[i].size(), expected.size()) << "peer " << i;
        EXPECT_TRUE(received[i] == expected) << "peer " << i;
    }
    EXPECT_TRUE(readNow);
    EXPECT_EQ(echo.Stop(), std::optional<int>(0)) << echo.ErrorOutput();
}

INSTANTIATE_TEST_SUITE_P(BothPumps, EchoBoundedMemoryTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? std::string("TimerMode") : std::string("ThreadMode");
                         });

}

}  // namespace pondmark
