// SendData while the pump is idle: in thread mode its first send is made on the caller's thread,
// and the run's events still come from the worker, after the bytes; timer mode sends nothing
// before its timer. Each test runs in both modes and says what the mode changes.

#include "socket/clsWinSock.h"

#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// More than loopback's socket buffers hold, so that a peer that does not read holds it back.
constexpr std::size_t kLargeBlock = 24u << 20;

// The threads on which the send events were raised.
class RaisingThreads {
public:
    void Note()
    {
        const std::lock_guard lock(m_mutex);
        m_threads.insert(std::this_thread::get_id());
    }
    [[nodiscard]] std::set<std::thread::id> Seen() const
    {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
};

class FirstSendTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void SetUp() override
    {
        ConnectWithMode(GetParam());
        recorder.onSendProgress = [this](std::int32_t, std::int32_t) { threads.Note(); };
        recorder.onSendComplete = [this] { threads.Note(); };
        recorder.onError = [this](std::int16_t, runtime::Boolean&, std::u16string&, std::u16string&, std::int32_t&) {
            threads.Note();
        };
    }
    void TearDown() override { Disconnect(); }

    [[nodiscard]] bool ThreadMode() const { return GetParam() == kThreadMode; }
    [[nodiscard]] bool WaitForSendComplete()
    {
        return PumpUntil([&] { return recorder.Count("SendComplete") >= 1; });
    }
    // The events after Connect.
    [[nodiscard]] std::vector<std::string> SendEvents() const
    {
        auto log = recorder.Log();
        log.erase(log.begin());
        return log;
    }
    // Handlers run where they always ran: on the worker in thread mode, on the window's thread
    // (this one) in timer mode.
    void ExpectRaisedWhereTheyAlwaysWere() const
    {
        const auto seen = threads.Seen();
        ASSERT_EQ(seen.size(), 1u) << "the events of one run came from more than one thread";
        if (ThreadMode()) {
            EXPECT_NE(*seen.begin(), std::this_thread::get_id()) << "an event was raised on SendData's caller";
        } else {
            EXPECT_EQ(*seen.begin(), std::this_thread::get_id());
        }
    }
    // Splits "SendProgress 1000 400" into its counts.
    static std::pair<long long, long long> ProgressOf(const std::string& entry)
    {
        long long sent = -1;
        long long remaining = -1;
        (void)std::sscanf(entry.c_str(), "SendProgress %lld %lld", &sent, &remaining);
        return { sent, remaining };
    }

    RaisingThreads threads;
};

TEST_P(FirstSendTest, ASmallBlockIsHandedToTheSystemBySendDataAndItsEventsFollowOnce)
{
    const std::string data = Pattern(1000);
    component->SendData(BytesOf(data));
    // Thread mode: SendData's own send took the whole block, so nothing is left to go.
    EXPECT_EQ(component->BytesQueued(), ThreadMode() ? 0 : static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), data.size()), data);
    ASSERT_TRUE(WaitForSendComplete());
    PumpPending();
    EXPECT_EQ(SendEvents(), (std::vector<std::string> { "SendProgress 1000 0", "SendComplete" }));
    ExpectRaisedWhereTheyAlwaysWere();
    ExpectNothingMoreFollows();
}

TEST_P(FirstSendTest, ALargeBlockToAPeerThatDoesNotReadGoesPartlyAtOnceAndTheWorkerSendsTheRest)
{
    const std::string data = Pattern(kLargeBlock, 5);
    component->SendData(BytesOf(data));
    const std::int64_t queued = component->BytesQueued();
    EXPECT_GT(queued, 0) << "the system's buffers cannot hold the whole block";
    if (ThreadMode()) {
        EXPECT_LT(queued, static_cast<std::int64_t>(data.size())) << "SendData's own send took nothing";
    } else {
        EXPECT_EQ(queued, static_cast<std::int64_t>(data.size()));
    }
    // The peer reads nothing until the run has told of its first bytes.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendProgress") >= 1; }));

    std::string received;
    std::thread reader([&] { received = ReadExactly(peer.Get(), data.size()); });
    const bool completed = WaitForSendComplete();
    reader.join();
    ASSERT_TRUE(completed);
    PumpPending();
    EXPECT_TRUE(received == data) << "bytes lost, repeated or out of order";
    EXPECT_EQ(recorder.Count("Error"), 0u);
    EXPECT_EQ(recorder.Count("SendComplete"), 1u);

    const auto events = SendEvents();
    ASSERT_GE(events.size(), 3u);
    // Every SendProgress tells the whole block and less to go than the one before.
    long long before = static_cast<long long>(data.size());
    for (std::size_t index = 0; index + 1 < events.size(); ++index) {
        const auto [sent, remaining] = ProgressOf(events[index]);
        EXPECT_EQ(sent, static_cast<long long>(data.size())) << events[index];
        EXPECT_LT(remaining, before) << events[index];
        before = remaining;
    }
    // The first tells what SendData's own send left (thread mode) or the first send's rest.
    EXPECT_GE(ProgressOf(events.front()).second, ThreadMode() ? queued : 0);
    EXPECT_EQ(events[events.size() - 2], "SendProgress " + std::to_string(data.size()) + " 0");
    EXPECT_EQ(events.back(), "SendComplete");
    ExpectRaisedWhereTheyAlwaysWere();
    ExpectNothingMoreFollows();
}

TEST_P(FirstSendTest, AFailedFirstSendIsReportedWhereTheRunsEventsAreAndTheBlockIsDropped)
{
    errorGuard.ExpectErrors();
    ResetClose(peer);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("DisConnect") == 1; }));
    component->SendData(BytesOf(Pattern(1000)));
    ASSERT_TRUE(WaitForSendComplete());
    PumpPending();
    const auto events = SendEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "DisConnect");
    EXPECT_TRUE(events[1].starts_with("Error ")) << events[1];
    EXPECT_EQ(events[2], "SendComplete");
    EXPECT_EQ(recorder.Count("SendProgress"), 0u);
    EXPECT_EQ(component->BytesQueued(), 0) << "the block is dropped";
    EXPECT_EQ(component->State(), wskError);
    ExpectRaisedWhereTheyAlwaysWere();
}

// DisConnect at once after SendData: in thread mode the bytes that SendData's own send put out
// are reported (once, with what was left), and the run ends with SendComplete; timer mode had
// not sent anything yet, so there is nothing to report.
struct DisConnectRow {
    const char* name;
    std::size_t size;
};
constexpr DisConnectRow kDisConnectRows[] { { "SmallBlock", 1000 }, { "LargeBlock", kLargeBlock } };

class DisConnectAfterSendDataTest : public testing::TestWithParam<std::tuple<std::int32_t, DisConnectRow>>,
                                    protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(std::get<0>(GetParam())); }
    void TearDown() override { Disconnect(); }
};

TEST_P(DisConnectAfterSendDataTest, ReportsTheBytesThatWentOutAndNothingElse)
{
    const bool threadMode = std::get<0>(GetParam()) == kThreadMode;
    const std::size_t size = std::get<1>(GetParam()).size;
    std::thread::id raisingThread;
    recorder.onSendComplete = [&] { raisingThread = std::this_thread::get_id(); };
    component->SendData(BytesOf(Pattern(size, 7)));
    component->DisConnect();
    const auto received = ReadUntilTheEnd(peer.Get());
    EXPECT_TRUE(received.ended);

    if (!threadMode) {
        PumpPending();
        EXPECT_EQ(received.bytes.size(), 0u);
        EXPECT_EQ(recorder.Count("SendProgress"), 0u);
        EXPECT_EQ(recorder.Count("SendComplete"), 0u);
        return;
    }
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 1; }));
    PumpPending();
    auto log = recorder.Log();
    log.erase(log.begin());
    ASSERT_GE(log.size(), 2u) << "SendProgress for SendData's own send, then SendComplete";
    EXPECT_EQ(log.back(), "SendComplete");
    EXPECT_EQ(recorder.Count("SendComplete"), 1u);
    // The worker may have sent a little more before DisConnect reached it; every byte that
    // went out is reported, and the last report is what the peer received.
    for (std::size_t index = 0; index + 1 < log.size(); ++index)
        EXPECT_TRUE(log[index].starts_with("SendProgress " + std::to_string(size) + " ")) << log[index];
    EXPECT_EQ(log[log.size() - 2], "SendProgress " + std::to_string(size) + " " + std::to_string(size - received.bytes.size()))
        << "what went out is what the peer received";
    if (size < kLargeBlock) {
        EXPECT_EQ(log.size(), 2u) << "SendData's own send took the whole small block";
    }
    EXPECT_NE(raisingThread, std::this_thread::get_id()) << "raised by the worker, not by the caller";
    EXPECT_TRUE(received.bytes == Pattern(size, 7).substr(0, received.bytes.size()));
    EXPECT_EQ(component->BytesQueued(), 0);
    EXPECT_EQ(recorder.Count("Error"), 0u);
}

// A block given from the Connect handler: a new connection's worker is made only after that
// handler, yet in thread mode the block still goes with SendData's own send.
class SendFromConnectTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void TearDown() override { Disconnect(); }
};

TEST_P(SendFromConnectTest, GoesWithSendDataInThreadModeAndOnTheTimerInTimerMode)
{
    const std::string data = Pattern(1000, 3);
    std::int64_t queuedAfterSendData = -1;
    recorder.onConnect = [&] {
        component->SendData(BytesOf(data));
        queuedAfterSendData = component->BytesQueued();
    };
    ConnectWithMode(GetParam());
    EXPECT_EQ(queuedAfterSendData, GetParam() == kThreadMode ? 0 : 1000);
    EXPECT_EQ(ReadWhilePumping(peer.Get(), data.size()), data);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 1; }));
    PumpPending();
    // In timer mode every event is the window thread's, in order. In thread mode the worker
    // raises the send's events while the Connect handler (which set them going) may still be
    // running, so the recorder can log them before it logs Connect.
    auto log = recorder.Log();
    if (GetParam() == kTimerMode) {
        EXPECT_EQ(log.front(), "Connect");
    }
    EXPECT_EQ(std::erase(log, "Connect"), 1u);
    EXPECT_EQ(log, (std::vector<std::string> { "SendProgress 1000 0", "SendComplete" }));
}

std::string DisConnectRowName(const testing::TestParamInfo<std::tuple<std::int32_t, DisConnectRow>>& info)
{
    return std::string(std::get<0>(info.param) == kThreadMode ? "ThreadMode" : "TimerMode") + "_" +
           std::get<1>(info.param).name;
}

}

INSTANTIATE_TEST_SUITE_P(Modes, FirstSendTest, testing::Values(kThreadMode, kTimerMode), ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, SendFromConnectTest, testing::Values(kThreadMode, kTimerMode), ModeName);
INSTANTIATE_TEST_SUITE_P(Rows, DisConnectAfterSendDataTest,
                         testing::Combine(testing::Values(kThreadMode, kTimerMode), testing::ValuesIn(kDisConnectRows)),
                         DisConnectRowName);

}  // namespace pondmark
