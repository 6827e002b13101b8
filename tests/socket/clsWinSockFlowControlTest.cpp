#include "socket/clsWinSock.h"

#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pondmark {

using namespace sockettest;

// The extensions for bounded memory: a limit on what the component holds unread, and the count
// of what it still has to send.

namespace {

// The most one read adds.
constexpr std::size_t kOneRead = 110000;

std::string Text(const runtime::Variant& data)
{
    const auto* bytes = data.Bytes();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Takes what is held.
std::string Take(clsWinSock& component)
{
    runtime::Variant data;
    std::int32_t length = 0;
    component.GetData(data, runtime::VT_BYTE_ARRAY, length);
    return Text(data);
}

class FlowControlTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(GetParam()); }
    void TearDown() override { Disconnect(); }
};

// How the component is held at the limit, and how it is let go on.
struct HeldRow {
    const char* name;
    std::int32_t limit;
    std::size_t sent;  // what the peer sends before it closes
    bool goOnByRaisingTheLimit;
};

class ReceiveLimitTest : public testing::TestWithParam<std::tuple<std::int32_t, HeldRow>>, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(std::get<0>(GetParam())); }
    void TearDown() override { Disconnect(); }
};

TEST_P(ReceiveLimitTest, AtTheLimitItStopsReadingAndEveryByteStillComesBeforeTheClose)
{
    const HeldRow& row = std::get<1>(GetParam());
    component->ReceiveLimit(row.limit);
    EXPECT_EQ(component->ReceiveLimit(), row.limit);
    const std::string sent = Pattern(row.sent, 7);
    // The whole stream fits in the system's buffers, so the peer is done at once and closes.
    ASSERT_TRUE(WriteAll(peer.Get(), sent));
    testsupport::ShutdownSend(peer.Get());

    ASSERT_TRUE(PumpUntil([&] { return component->BytesReceived() >= row.limit; }));
    PumpPending();
    // Held at the limit: no read follows, so neither does the close, which comes only after
    // the last byte has been read.
    EXPECT_LE(static_cast<std::size_t>(component->BytesReceived()), static_cast<std::size_t>(row.limit) + kOneRead);
    EXPECT_LT(static_cast<std::size_t>(component->BytesReceived()), sent.size());
    EXPECT_EQ(recorder.Count("DisConnect"), 0u);
    EXPECT_EQ(recorder.LastDataArrival(), component->BytesReceived());

    std::string received;
    if (row.goOnByRaisingTheLimit) {
        component->ReceiveLimit(clsWinSock::kDefaultReceiveLimit);
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count("DisConnect") == 1; }));
        received = Take(*component);
    } else {
        // Each take makes room, and reading goes on.
        ASSERT_TRUE(PumpUntil([&] {
            received += Take(*component);
            return recorder.Count("DisConnect") == 1;
        }));
        received += Take(*component);
    }
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_TRUE(recorder.Errors().empty());
}

constexpr std::array kHeldRows {
    HeldRow { "SmallLimitGoesOnByTaking", 1000, 300000, false },
    HeldRow { "LimitOfOneReadGoesOnByTaking", 110000, 1000000, false },
    HeldRow { "GoesOnWhenTheLimitIsRaised", 50000, 400000, true },
};

INSTANTIATE_TEST_SUITE_P(Rows, ReceiveLimitTest, testing::Combine(testing::Values(kThreadMode, kTimerMode), testing::ValuesIn(kHeldRows)),
                         [](const testing::TestParamInfo<std::tuple<std::int32_t, HeldRow>>& row) {
                             return std::string(std::get<0>(row.param) == kThreadMode ? "ThreadMode_" : "TimerMode_") +
                                    std::get<1>(row.param).name;
                         });

TEST_P(FlowControlTest, TheDefaultLimitIsTheLargestCountTheEventsCanTellAndNoLimitBelowOneIsTaken)
{
    EXPECT_EQ(component->ReceiveLimit(), INT32_MAX);
    EXPECT_EQ(clsWinSock::kDefaultReceiveLimit, INT32_MAX);
    for (const std::int32_t ignored : { 0, -1, INT32_MIN })
        component->ReceiveLimit(ignored);
    EXPECT_EQ(component->ReceiveLimit(), INT32_MAX);
    component->ReceiveLimit(1);
    EXPECT_EQ(component->ReceiveLimit(), 1);
}

TEST_P(FlowControlTest, BytesQueuedIsWhatIsStillToGoAtEverySendProgressAndNothingAtSendComplete)
{
    // More than the system's buffers hold while the peer does not read.
    const std::string block = Pattern(24u << 20, 3);
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, std::int64_t>> seen;  // bytesRemaining, BytesQueued
    std::atomic<std::int64_t> queuedAtSendComplete { -1 };
    recorder.onSendProgress = [&](std::int32_t, std::int32_t bytesRemaining) {
        std::lock_guard lock(mutex);
        seen.emplace_back(bytesRemaining, component->BytesQueued());
    };
    recorder.onSendComplete = [&] { queuedAtSendComplete.store(component->BytesQueued()); };

    EXPECT_EQ(component->BytesQueued(), 0);
    component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(block.begin(), block.end())));
    const std::int64_t queued = component->BytesQueued();
    EXPECT_GT(queued, 0);
    EXPECT_LE(queued, static_cast<std::int64_t>(block.size()));
    if (GetParam() == kTimerMode) {
        EXPECT_EQ(queued, static_cast<std::int64_t>(block.size()));  // the timer has not run yet
    }

    const std::string received = ReadWhilePumping(peer.Get(), block.size());
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") == 1; }));
    EXPECT_TRUE(received == block);
    EXPECT_EQ(queuedAtSendComplete.load(), 0);
    EXPECT_EQ(component->BytesQueued(), 0);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(seen.empty());
    for (const auto& [remaining, queuedThen] : seen)
        EXPECT_EQ(queuedThen, remaining);
}

TEST_P(FlowControlTest, DisConnectForgetsWhatWasQueued)
{
    component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(24u << 20, 0x11)));
    EXPECT_GT(component->BytesQueued(), 0);
    component->DisConnect();
    EXPECT_EQ(component->BytesQueued(), 0);
}

// Reads and counts until the peer closes, on another thread, while this one dispatches.
[[maybe_unused]] std::uint64_t CountToEndWhilePumping(int fd)
{
    std::atomic<std::uint64_t> total { 0 };
    std::atomic<bool> ended { false };
    std::thread reader([&] {
        std::vector<char> buffer(1u << 20);
        for (;;) {
            const long long got = testsupport::ReadSome(fd, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            total.fetch_add(static_cast<std::uint64_t>(got));
        }
        ended.store(true);
        Wake();
    });
    const bool done = PumpUntil([&] { return ended.load(); });
    if (!done)
        testsupport::ShutdownBoth(fd);
    reader.join();
    EXPECT_TRUE(done);
    return total.load();
}

TEST_P(FlowControlTest, ABlockOfMoreThan2GiBIsCountedIn64BitsAndItsEventsAreClamped)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "2 GiB under a sanitizer's allocator is more than the test machine should give";
#else
    // More beyond 2 GiB than the system's buffers take: in thread mode SendData's own send may
    // put some of it out before BytesQueued is asked.
    constexpr std::size_t kSize = (std::size_t { 2 } << 30) + (64u << 20);
    std::atomic<std::int32_t> firstBytesSent { -1 };
    std::atomic<std::int32_t> firstBytesRemaining { -1 };
    std::atomic<std::int64_t> queuedAtSendComplete { -1 };
    recorder.onSendProgress = [&](std::int32_t bytesSent, std::int32_t bytesRemaining) {
        std::int32_t none = -1;
        if (firstBytesSent.compare_exchange_strong(none, bytesSent))
            firstBytesRemaining.store(bytesRemaining);
    };
    recorder.onSendComplete = [&] {
        queuedAtSendComplete.store(component->BytesQueued());
        component->ShutdownSend();
    };
    component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(kSize, 0x42)));
    EXPECT_GT(component->BytesQueued(), std::int64_t { INT32_MAX });
    EXPECT_EQ(CountToEndWhilePumping(peer.Get()), kSize);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") == 1; }));
    EXPECT_EQ(firstBytesSent.load(), INT32_MAX);
    // What was left after the first send: a true count once below the clamp.
    EXPECT_GT(firstBytesRemaining.load(), 0);
    EXPECT_EQ(queuedAtSendComplete.load(), 0);
    EXPECT_EQ(component->BytesQueued(), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Modes, FlowControlTest, testing::Values(kThreadMode, kTimerMode), ModeName);

}

}  // namespace pondmark
