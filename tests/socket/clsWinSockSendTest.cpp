#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/win32/MessageQueue.h"
#include "tests/platform/win32/QueueWait.h"
#include "tests/socket/ConnectedFixture.h"
#include "tests/support/HeldStartup.h"
#include "tests/support/WritableWaitSteps.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// Larger than what loopback's socket buffers hold, so that sending it to a peer that does not
// read fills them and sends would block.
constexpr std::size_t kLargeBlock = 24u << 20;

// The parameter is the mode given to NonBlockingMode, so each TEST_P body has to hold both for a
// worker thread and for a timer on the window's thread.
class SendTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(GetParam()); }
    void TearDown() override { Disconnect(); }

    [[nodiscard]] bool WaitForSendComplete(std::size_t count = 1)
    {
        // The count covers the whole test, not the time since the last wait. A test that expects a
        // second completion must therefore ask for 2, since 1 is already met.
        return PumpUntil([&] { return recorder.Count("SendComplete") >= count; });
    }
    // The events after Connect.
    [[nodiscard]] std::vector<std::string> SendEvents() const
    {
        // Removes the first entry by position without looking at its text, so the log must already
        // hold the Connect event.
        auto log = recorder.Log();
        log.erase(log.begin());
        return log;
    }
};

TEST_P(SendTest, OneBlockGivesProgressThenComplete)
{
    const std::string data = Pattern(1000);
    component->SendData(BytesOf(data));
    // Waiting before reading works here because 1000 bytes fit in the socket's buffers, so the run
    // can complete while the peer has read nothing.
    ASSERT_TRUE(WaitForSendComplete());
    EXPECT_EQ(ReadWhilePumping(peer.Get(), data.size()), data);
    EXPECT_EQ(SendEvents(), (std::vector<std::string> { "SendProgress 1000 0", "SendComplete" }));
    ExpectNothingMoreFollows();
}

// "IP: 127.0.0.1 ｸﾘｯﾌﾟﾎﾞｰﾄﾞ" (half-width katakana) in the code pages that can carry it.
struct AnsiBytes {
    const char* codePage;
    std::string_view bytes;
};
// ASCII has the same bytes in all the code pages listed below, so this part is written once and
// only the katakana differ.
constexpr std::string_view kAddressText = "IP: 127.0.0.1 ";
// The ten characters take three bytes each in UTF-8, one in Shift_JIS and CP932, and two in
// EUC-JP, where 0x8E precedes the Shift_JIS byte. With the 14 bytes of kAddressText the peer
// should get 44, 24 or 34 bytes.
constexpr std::array kKatakanaInCodePages {
    AnsiBytes { "UTF-8", "\xEF\xBD\xB8\xEF\xBE\x98\xEF\xBD\xAF\xEF\xBE\x8C\xEF\xBE\x9F"
                         "\xEF\xBE\x8E\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x84\xEF\xBE\x9E" },
    AnsiBytes { "SHIFT_JIS", "\xB8\xD8\xAF\xCC\xDF\xCE\xDE\xB0\xC4\xDE" },
    AnsiBytes { "CP932", "\xB8\xD8\xAF\xCC\xDF\xCE\xDE\xB0\xC4\xDE" },
    AnsiBytes { "EUC-JP", "\x8E\xB8\x8E\xD8\x8E\xAF\x8E\xCC\x8E\xDF\x8E\xCE\x8E\xDE\x8E\xB0\x8E\xC4\x8E\xDE" },
};

TEST_P(SendTest, TextIsSentInTheAnsiCodePage)
{
    const std::u16string text = u"IP: 127.0.0.1 ｸﾘｯﾌﾟﾎﾞｰﾄﾞ";
    const auto codePage = runtime::AnsiCodePage();
    const auto row = std::find_if(kKatakanaInCodePages.begin(), kKatakanaInCodePages.end(),
                                  [&](const AnsiBytes& entry) { return codePage == entry.codePage; });
    // A code page without a row has nothing to compare with, so the test is skipped, not failed,
    // on such a system.
    if (row == kKatakanaInCodePages.end())
        GTEST_SKIP() << "no bytes written out for the ANSI code page here, " << codePage;
    const std::string expected = std::string(kAddressText) + std::string(row->bytes);
    component->SendData(runtime::Variant::FromText(text));
    ASSERT_TRUE(WaitForSendComplete());
    EXPECT_EQ(ReadWhilePumping(peer.Get(), expected.size()), expected);
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, BlocksGivenBackToBackAllArriveInOrder)
{
    // Each block has its own seed, so blocks that changed places would show as wrong bytes and not
    // only as wrong lengths.
    const std::string first = Pattern(3000, 1);
    const std::string second = Pattern(5000, 2);
    const std::string third = Pattern(7000, 3);
    component->SendData(BytesOf(first));
    component->SendData(BytesOf(second));
    component->SendData(BytesOf(third));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 15000), first + second + third);
    ASSERT_TRUE(WaitForSendComplete());
    EXPECT_EQ(recorder.Count("Error"), 0u);
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, ABlockHeldByTheCallerIsCopiedAndOneHandedOverIsTaken)
{
    const std::string kept = Pattern(4000, 4);
    const std::string given = Pattern(6000, 5);
    // A const value passed as an lvalue is still the caller's after the call. It is sent twice,
    // with the moved block between, so a send that emptied it would show in the third block.
    const runtime::Variant held = BytesOf(kept);
    runtime::Variant handedOver = BytesOf(given);
    component->SendData(held);
    component->SendData(std::move(handedOver));
    component->SendData(held);

    EXPECT_EQ(ReadWhilePumping(peer.Get(), kept.size() * 2 + given.size()), kept + given + kept);
    // Both sends of the held block are behind us here, and its bytes must be unchanged. The
    // moved-from value is not looked at again.
    ASSERT_NE(held.Bytes(), nullptr);
    EXPECT_EQ(*held.Bytes(), std::vector<std::uint8_t>(kept.begin(), kept.end()));
    ASSERT_TRUE(WaitForSendComplete());
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, ABlockGivenDuringARunIsSentAfterIt)
{
    const std::string first = Pattern(1000, 1);
    const std::string second = Pattern(2000, 2);
    bool given = false;
    recorder.onSendProgress = [&](std::int32_t, std::int32_t) {
        // The exchange lets only the first SendProgress queue a block. Without it the second
        // block's own progress would queue another, and the queue would never run empty.
        if (!std::exchange(given, true))
            component->SendData(BytesOf(second));
    };
    component->SendData(BytesOf(first));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 3000), first + second);
    ASSERT_TRUE(WaitForSendComplete());
    // Each run announces its own block; the queue is empty only after the second.
    EXPECT_EQ(SendEvents(),
              (std::vector<std::string> { "SendProgress 1000 0", "SendProgress 2000 0", "SendComplete" }));
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, ABlockGivenFromSendCompleteStartsAnotherRun)
{
    const std::string first = Pattern(100, 1);
    const std::string second = Pattern(200, 2);
    bool given = false;
    // Queues from the event that ends a run, when nothing else is left to send. The flag stops the
    // second SendComplete from starting a third run.
    recorder.onSendComplete = [&] {
        if (!std::exchange(given, true))
            component->SendData(BytesOf(second));
    };
    component->SendData(BytesOf(first));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 300), first + second);
    // The first completion comes before the second block is sent, so waiting for one would compare
    // the log too early.
    ASSERT_TRUE(WaitForSendComplete(2));
    EXPECT_EQ(SendEvents(), (std::vector<std::string> { "SendProgress 100 0", "SendComplete", "SendProgress 200 0",
                                                        "SendComplete" }));
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, ALargeBlockToAPeerThatReadsLateArrivesWhole)
{
    const std::string data = Pattern(kLargeBlock);
    component->SendData(BytesOf(data));
    // The peer reads nothing until the first send has gone and the socket's buffers are
    // filling: the sends that follow would block.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendProgress") >= 1; }));
    // The block is 25165824 bytes, more than the buffers take, so a completion at this point would
    // have been announced before the data had gone.
    ASSERT_EQ(recorder.Count("SendComplete"), 0u);
    if (GetParam() == kTimerMode) {
        // Back in the loop while the run is not complete: it waits for room without holding
        // the window's thread.
        PumpPending();
        EXPECT_EQ(recorder.Count("SendComplete"), 0u);
    }

    std::string received;
    // The reader needs its own thread because this one has to go on dispatching messages. The
    // string belongs to the reader until the join and is looked at only afterwards.
    std::thread reader([&] { received = ReadExactly(peer.Get(), data.size()); });
    const bool completed = WaitForSendComplete();
    // The join comes before the assertion: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    reader.join();
    ASSERT_TRUE(completed);
    EXPECT_EQ(received.size(), data.size());
    // Compared inside EXPECT_TRUE so that a mismatch prints the message and not two strings of 24
    // MiB.
    EXPECT_TRUE(received == data) << "bytes lost, repeated or out of order";
    EXPECT_EQ(recorder.Count("Error"), 0u);
    const auto events = SendEvents();
    ASSERT_GE(events.size(), 2u);
    // The number of SendProgress events depends on how much each send takes, so only the last is
    // fixed: the whole block sent, nothing remaining.
    EXPECT_EQ(events[events.size() - 2], "SendProgress " + std::to_string(kLargeBlock) + " 0");
    EXPECT_EQ(events.back(), "SendComplete");
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, AnEmptyTextRaisesNothingAndThePumpGoesOn)
{
    component->SendData(runtime::Variant::FromText(u""));
    // The pump is still good afterwards: the next block goes as usual.
    component->SendData(BytesOf("after"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 5), "after");
    ASSERT_TRUE(WaitForSendComplete());
    // The log starts with the second block's progress, so the empty text left neither a progress
    // of zero bytes nor a completion of its own.
    EXPECT_EQ(SendEvents(), (std::vector<std::string> { "SendProgress 5 0", "SendComplete" }));
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, OtherKindsOfValueAreRefusedAsATypeMismatchAndNothingIsIgnored)
{
    // Nothing at all is no block; every other kind of value is refused, each with an Error
    // that says its type was wrong (the run-time's type mismatch), and nothing is queued.
    errorGuard.ExpectErrors();
    component->SendData(runtime::Variant());
    for (const runtime::Variant& value :
         { runtime::Variant::FromI4(42), runtime::Variant::FromDate(runtime::Date { 45000.5 }),
           runtime::Variant::FromDouble(1.5), runtime::Variant::FromObject(component) })
        component->SendData(value);
    EXPECT_EQ(component->BytesQueued(), 0);
    EXPECT_EQ(component->State(), wskConnected);
    component->SendData(BytesOf("marker"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 6), "marker");
    ASSERT_TRUE(WaitForSendComplete());
    EXPECT_EQ(SendEvents(), (std::vector<std::string> { "Error 13", "Error 13", "Error 13", "Error 13",
                                                        "SendProgress 6 0", "SendComplete" }));
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, DisConnectFromSendProgressEndsTheRun)
{
    // In thread mode the handler runs on the worker itself.
    recorder.onSendProgress = [&](std::int32_t, std::int32_t) { component->DisConnect(); };
    component->SendData(BytesOf(Pattern(kLargeBlock)));
    // SendComplete still comes although the block was cut short, so a listener can rely on it as
    // the end of the run.
    ASSERT_TRUE(WaitForSendComplete());
    EXPECT_EQ(recorder.Count("SendProgress"), 1u) << "no send after DisConnect";
    EXPECT_EQ(component->SocketHandle(), -1);
    EXPECT_EQ(component->State(), wskClosed);
    EXPECT_LT(ReadToEnd(peer.Get()).size(), kLargeBlock);
    EXPECT_EQ(recorder.Count("Error"), 0u);
}

TEST_P(SendTest, AFailedSendIsReportedThenCompletes)
{
    errorGuard.ExpectErrors();
    ResetClose(peer);
    // Waiting for the DisConnect event makes sure the component has noticed the reset before it
    // sends. This also fixes the order of the log compared below.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("DisConnect") == 1; }));
    component->SendData(BytesOf(Pattern(1000)));
    ASSERT_TRUE(WaitForSendComplete());
    const auto events = SendEvents();
    // Three entries leave no room for a SendProgress: the failed send reports the error and then
    // the completion.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "DisConnect");
    EXPECT_TRUE(events[1].starts_with("Error ")) << events[1];
    EXPECT_EQ(events[2], "SendComplete");
    EXPECT_EQ(component->State(), wskError) << "a failed send leaves the state as reported";
    EXPECT_NE(component->SocketHandle(), -1) << "and the socket open";
}

TEST_P(SendTest, AListenerThatFailsEndsOnlyItsRun)
{
    // In thread mode the handler runs on the worker.
    std::atomic<bool> failed { false };
    recorder.onSendProgress = [&](std::int32_t, std::int32_t) {
        // The flag is set before Wake, so that the waiting thread finds it true when it checks its
        // condition again. Only the first call throws; later progress events pass undisturbed.
        if (!failed.exchange(true)) {
            Wake();
            throw runtime::RuntimeError(runtime::ErrorNumber::InvalidProcedureCall);
        }
    };
    component->SendData(BytesOf("first"));
    // The second block is held back until the handler is about to throw, so the exception strikes
    // while only the first block has been given.
    ASSERT_TRUE(PumpUntil([&] { return failed.load(); }));
    component->SendData(BytesOf("second"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 11), "firstsecond");
    ASSERT_TRUE(WaitForSendComplete());
    ExpectNothingMoreFollows();
}

TEST_P(SendTest, APumpWithNothingQueuedRaisesNothing)
{
    // Calls the pump's procedure directly, with no block queued. It must report success and leave
    // the log as it was after Connect.
    EXPECT_EQ(component->CallBackThreadProc(), runtime::True);
    PumpPending();
    EXPECT_EQ(SendEvents(), std::vector<std::string> {});
}

TEST_P(SendTest, ReleaseDuringALargeSendStopsThePump)
{
    // The release itself must close the connection, not the last WSACleanup.
    const testsupport::HeldStartup startup;
    ASSERT_TRUE(startup.Started());
    component->SendData(BytesOf(Pattern(kLargeBlock)));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendProgress") >= 1; }));
    // The listener goes first, so that the release cannot raise events in the recorder. The
    // window's route goes next because it refers to the component too, and the assignment below
    // must drop the last reference.
    component->RemoveListener(&recorder);
    window.Unroute(component);
    component = nullptr;  // the last reference: waits for a running worker, stops the timer
    PumpPending();
    const auto received = ReadUntilTheEnd(peer.Get());
    // The flag tells a closed connection from a read that gave up waiting; the byte count alone
    // could not, as it is short in both cases.
    EXPECT_TRUE(received.ended) << "the released component never closed its end";
    EXPECT_LT(received.bytes.size(), kLargeBlock);
}

INSTANTIATE_TEST_SUITE_P(Modes, SendTest, testing::Values(kThreadMode, kTimerMode), ModeName);

// Thread mode alone, because the waits counted here are made by the worker.
class SendThreadModeTest : public testing::Test, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(kThreadMode); }
    void TearDown() override { Disconnect(); }
};

TEST_F(SendThreadModeTest, AWorkerWhoseSocketIsFullSleepsUntilThePeerReads)
{
    using Step = testsupport::WritableWaitSteps::Step;
    // Set up before the block is given, so that the worker's first wait cannot slip by uncounted.
    testsupport::WritableWaitSteps steps(component->SocketHandle());
    const std::string data = Pattern(kLargeBlock);
    component->SendData(BytesOf(data));
    // The peer reads nothing until the worker has found its socket full and begun to wait.
    const bool began = steps.WaitUntilBegun(1, kSafetyTimeout);
    // The peer starts reading even if no wait was seen, and the assertion on that comes after the
    // join, so a failure still lets the transfer finish and the thread end.
    std::string received;
    std::thread reader([&] { received = ReadExactly(peer.Get(), data.size()); });
    const bool completed = PumpUntil([&] { return recorder.Count("SendComplete") >= 1; });
    reader.join();
    ASSERT_TRUE(began) << "the worker never waited for room";
    ASSERT_TRUE(completed);
    EXPECT_TRUE(received == data) << "bytes lost, repeated or out of order";
    // Bounded by what the peer did: every wait ended because the peer's reads made room, none
    // came back for nothing (a worker going round while the peer does not read).
    EXPECT_EQ(steps.Count(Step::WokenForNothing), 0u);
    // Each wait that began must also have ended with room, so a wait that timed out or was left
    // open makes the two counts differ.
    EXPECT_EQ(steps.Count(Step::Began), steps.Count(Step::WokenWithRoom));
    EXPECT_EQ(recorder.Count("Error"), 0u);
    ExpectNothingMoreFollows();
}

// Timer mode alone: these tests depend on when the pump's WM_TIMER comes.
class SendTimerModeTest : public testing::Test, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(kTimerMode); }
    void TearDown() override { Disconnect(); }
};

TEST_F(SendTimerModeTest, ASteadyStreamOfBlocksDoesNotHoldSendingOff)
{
    // Another thread gives block after block, far more often than the pump's period: if each
    // block set the timer afresh, it would never expire.
    std::atomic<bool> arrived { false };
    std::thread feeder([&] {
        while (!arrived.load())
            component->SendData(BytesOf("x"));
    });
    std::thread reader([&] {
        (void)ReadExactly(peer.Get(), 1);
        arrived.store(true);
        Wake();
    });
    const bool sent = PumpUntil([&] { return arrived.load(); });
    // Set again for the case where the pump gave up waiting: the feeder loops until this is true,
    // and the join below would otherwise never return.
    arrived.store(true);
    feeder.join();
    reader.join();
    EXPECT_TRUE(sent);
}

TEST_F(SendTimerModeTest, NothingIsSentBeforeThePumpTimersFirstTick)
{
    component->SendData(BytesOf("first"));
    // The test takes its messages itself, so that it sees the pump's first WM_TIMER before it
    // is dispatched: until then no byte has gone and no send event has come.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kSafetyTimeout;
    win32::MSG msg {};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ASSERT_TRUE(left.count() > 0 && win32::test::WaitForQueue(static_cast<int>(left.count()))) << "no pump tick came";
        if (!win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE))
            continue;
        if (msg.message == win32::WM_TIMER)
            break;
        win32::DispatchMessage(&msg);
    }
    EXPECT_FALSE(testsupport::ReadableNow(peer.Get())) << "bytes went before the pump's first tick";
    EXPECT_EQ(recorder.Count("SendProgress"), 0u);

    win32::DispatchMessage(&msg);
    EXPECT_EQ(recorder.Count("SendProgress"), 1u) << "the first tick sends the block";
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 5), "first");
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") == 1; }));
}

// Blocks given before the connection exists.
class SendBeforeConnectedTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    // There is no SetUp here because the test connects by hand: it has to give its blocks while
    // the connection is still being made.
    void TearDown() override { Disconnect(); }
};

TEST_P(SendBeforeConnectedTest, IsSentOnceTheConnectionIsMade)
{
    recorder.component = component.get();
    // The listener and the window's route are in place before Connect, so that the Connect event
    // cannot be missed.
    component->AddListener(&recorder);
    component->NonBlokingMode(GetParam());
    window.Route(component);
    component->Connect(u"127.0.0.1", listener.Port());
    // If the connection were already made, the blocks below would test only the ordinary case.
    ASSERT_EQ(component->State(), wskConnecting);
    component->SendData(BytesOf("early"));
    component->SendData(BytesOf(" and more"));
    peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 14), "early and more");
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 1; }));
    // Connect must be the first entry, so no send event was raised for the early blocks before the
    // connection existed.
    EXPECT_EQ(recorder.Log().front(), "Connect");
    ExpectNothingMoreFollows();
}

INSTANTIATE_TEST_SUITE_P(Modes, SendBeforeConnectedTest, testing::Values(kThreadMode, kTimerMode), ModeName);

}

}  // namespace pondmark
