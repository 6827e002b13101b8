// Thread mode while the process has no descriptor to spare: the send pump's worker may find no
// thread to run on (a new pooled thread needs a descriptor), and the run must still come once
// descriptors are free again, not wait for good; and while none comes, the run goes on without
// a worker rather than wait for one that may never be had.

#include "socket/clsWinSock.h"

#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// Takes every free descriptor for as long as it lives.
class AllDescriptorsTaken {
public:
    AllDescriptorsTaken()
    {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_taken.emplace_back(fd);
        }
    }
    void Free() { m_taken.clear(); }
    [[nodiscard]] std::size_t Count() const { return m_taken.size(); }

private:
    std::vector<Fd> m_taken;
};

class WorkerShortageTest : public testing::Test, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(0); }
    void TearDown() override { Disconnect(); }
};

TEST_F(WorkerShortageTest, ARunWhoseWorkerFoundNoDescriptorComesOnceDescriptorsAreFree)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' run-times need descriptors of their own";
#else
    const std::string data = Pattern(1000, 9);
    {
        // This process has run no worker yet, so none is parked: setting one going needs a new
        // pooled thread, and that a descriptor.
        AllDescriptorsTaken taken;
        ASSERT_GT(taken.Count(), 0u);
        component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(data.begin(), data.end())));
    }
    // The bytes went with SendData's own send; the events wait for a worker.
    EXPECT_EQ(ReadWhilePumping(peer.Get(), data.size()), data);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 1; })) << "the run never came";
    auto log = recorder.Log();
    log.erase(log.begin());
    EXPECT_EQ(log, (std::vector<std::string> { "SendProgress 1000 0", "SendComplete" }));

    // And the pump goes on as usual.
    component->SendData(runtime::Variant::FromText(u"next"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 4), "next");
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 2; }));
    ExpectNothingMoreFollows();
#endif
}

TEST_F(WorkerShortageTest, ARunThatFindsNoThreadOnItsRetryGoesOnWithoutAWorker)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' run-times need descriptors of their own";
#else
    // Far more than the socket's buffers take at once: most of it is the run's to send, and
    // the peer reads only after the pump has found no worker at least once.
    const std::string data = Pattern(8u << 20, 4);
    std::string received;
    {
        AllDescriptorsTaken taken;
        ASSERT_GT(taken.Count(), 0u);
        component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(data.begin(), data.end())));
        // Descriptors stay taken for the whole run: no worker can ever start.
        received = ReadWhilePumping(peer.Get(), data.size());
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 1; })) << "the run never ended";
    }
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data) << "bytes lost, repeated or out of order";
    auto log = recorder.Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.back(), "SendComplete");
    EXPECT_EQ(log[log.size() - 2], "SendProgress " + std::to_string(data.size()) + " 0");
    EXPECT_EQ(component->BytesQueued(), 0);

    // With descriptors free again, the next block goes by a worker as usual.
    component->SendData(runtime::Variant::FromText(u"next"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 4), "next");
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 2; }));
    ExpectNothingMoreFollows();
#endif
}

}

}  // namespace pondmark
