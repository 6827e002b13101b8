#include "message_router/clsMessage.h"

#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

// Withdrawing from another thread than the window's, and subscribers whose last reference goes
// on another thread: a router calls a subscriber only while a counted reference of its own
// holds it, never takes one from 0, and drops withdrawn entries on its own thread.

namespace pondmark {

namespace {

using router_test::OwnAnswer;
using router_test::Subscribe;
using router_test::Subscriber;
using router_test::TestWindow;
using runtime::Variant;

constexpr win32::UINT kProbe = win32::WM_USER + 600;

void WithdrawOnAnotherThread(const runtime::Object* subscriber)
{
    std::thread([subscriber] { clsMessage::Withdraw(subscriber); }).join();
}

// A subscriber that withdraws in its release, as one whose last reference may go on any thread
// must; `during` runs on each call, `inRelease` at the start of the release.
class Withdrawing final : public runtime::Object {
public:
    Withdrawing(std::atomic<int>& calls, std::atomic<bool>& released) : m_calls(calls), m_released(released) { }
    ~Withdrawing() override
    {
        if (inRelease)
            inRelease();
        clsMessage::Withdraw(this);
        m_released.store(true);
    }

    std::function<void()> during;
    std::function<void()> inRelease;

    Variant Invoke(std::string_view name, std::span<Variant> arguments) override
    {
        if (name != "CallBackWindow")
            return runtime::Object::Invoke(name, arguments);
        m_calls.fetch_add(1);
        if (during)
            during();
        return Variant {};
    }

private:
    std::atomic<int>& m_calls;
    std::atomic<bool>& m_released;
};

struct WithdrawRow {
    const char* name;
    bool alsoTheOther;  // both subscribers withdraw, so the router loses its last entry
};

class WithdrawElsewhere : public testing::TestWithParam<WithdrawRow> { };

TEST_P(WithdrawElsewhere, CallsNobodyAtOnceAndTheEntryGoesWithTheRoutersNextMessage)
{
    TestWindow w;
    const auto a = runtime::MakeRef<Subscriber>();
    const auto b = runtime::MakeRef<Subscriber>();
    Subscribe(a.get(), w.Handle());
    Subscribe(b.get(), w.Handle());
    clsMessage* router = clsMessage::MessageClass(w.Handle());
    ASSERT_NE(router, nullptr);
    const runtime::Ref<clsMessage> observer(router);

    WithdrawOnAnotherThread(a.get());
    if (GetParam().alsoTheOther)
        WithdrawOnAnotherThread(b.get());
    // The entries stay until the window's thread handles a message, but only live ones count.
    EXPECT_EQ(router->MessageCount(), GetParam().alsoTheOther ? 0 : 1);

    // The withdrawal posted the message that makes the router drop the entries.
    EXPECT_GE(router_test::PumpWaiting(), 1);
    EXPECT_TRUE(a->seen.empty());
    if (GetParam().alsoTheOther) {
        EXPECT_EQ(router->MessageCount(), 0);
        EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
        EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());
        EXPECT_TRUE(b->seen.empty());
        EXPECT_EQ(observer->RefCount(), 1);
    } else {
        EXPECT_EQ(router->MessageCount(), 1);
        EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
        EXPECT_TRUE(a->seen.empty());
        const std::vector<win32::UINT> seenByB = b->Messages();
        ASSERT_FALSE(seenByB.empty());
        EXPECT_EQ(seenByB[seenByB.size() - 1], kProbe);
        if (clsMessage* still = clsMessage::MessageClass(w.Handle()))
            (void)still->DeleteMessage(b.get(), w.Handle());
    }
}

constexpr std::array kWithdrawRows {
    WithdrawRow { "OneOfTwo", false },
    WithdrawRow { "Both", true },
};

INSTANTIATE_TEST_SUITE_P(Rows, WithdrawElsewhere, testing::ValuesIn(kWithdrawRows),
                         [](const testing::TestParamInfo<WithdrawRow>& row) { return row.param.name; });

// A subscriber withdrawn inside a dispatch keeps its entries until the dispatch is over, but the
// counts tell the live subscriptions at once, for both lists.
TEST(WithdrawnDuringADispatch, IsNoLongerCounted)
{
    TestWindow w;
    TestWindow child;
    const auto leaving = runtime::MakeRef<Subscriber>();
    const auto staying = runtime::MakeRef<Subscriber>();
    Subscribe(leaving.get(), w.Handle());
    Subscribe(staying.get(), w.Handle());
    clsMessage* router = clsMessage::MessageClass(w.Handle());
    ASSERT_NE(router, nullptr);
    ASSERT_EQ(router->AddChildMessage(leaving.get(), child.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->ChildMessageCount(), 1);

    std::int32_t messagesDuring = -1;
    std::int32_t childMessagesDuring = -1;
    leaving->action = [&](router_test::CallArguments) {
        clsMessage::Withdraw(leaving.get());
        messagesDuring = router->MessageCount();
        childMessagesDuring = router->ChildMessageCount();
        return Variant {};
    };
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
    EXPECT_EQ(messagesDuring, 1);
    EXPECT_EQ(childMessagesDuring, 0);
    EXPECT_EQ(router->MessageCount(), 1);
    EXPECT_EQ(router->ChildMessageCount(), 0);
    (void)router->DeleteMessage(staying.get(), w.Handle());
}

TEST(ReleasedElsewhere, DuringItsCallTheSubscriberGoesWhenTheCallReturnsOnTheWindowsThread)
{
    TestWindow w;
    std::atomic<int> calls { 0 };
    std::atomic<bool> released { false };
    auto held = runtime::MakeRef<Withdrawing>(calls, released);
    Withdrawing* subscriber = held.get();
    Subscribe(subscriber, w.Handle());
    std::thread::id releasedOn;
    subscriber->inRelease = [&] { releasedOn = std::this_thread::get_id(); };
    subscriber->during = [&] {
        // Another thread drops what it holds as the last reference while this call runs.
        std::thread([last = std::move(held)]() mutable { last = nullptr; }).join();
        EXPECT_FALSE(released.load());
        EXPECT_EQ(subscriber->RefCount(), 1);
    };
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
    EXPECT_TRUE(released.load());
    EXPECT_EQ(releasedOn, std::this_thread::get_id());
    EXPECT_EQ(calls.load(), 1);
    // Its release withdrew it; the router drops the entry, its last, with its next message.
    EXPECT_GE(router_test::PumpWaiting(), 1);
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
}

// Two threads go on together. Not std::latch: libstdc++'s atomic waits without a futex (MinGW's)
// can miss the wake-up that ends them.
class StartTogether {
public:
    void ArriveAndWait()
    {
        std::unique_lock lock(m_mutex);
        if (--m_missing == 0) {
            lock.unlock();
            m_allThere.notify_all();
            return;
        }
        m_allThere.wait(lock, [this] { return m_missing == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_allThere;
    int m_missing { 2 };
};

TEST(ReleasedElsewhere, WhileTheWindowDispatchesWithoutPauseEachGoesOnceAndIsNeverCalledAfter)
{
    // The router pins a subscriber without a lock, so a release on another thread may meet a
    // pin at any point of it: the subscriber is never called once its release has begun, never
    // freed under a pin (the sanitizer builds watch), and goes exactly once.
    constexpr int kSubscribers = 200;
    constexpr int kMessagesEach = 200;
    TestWindow w;
    for (int round = 0; round < kSubscribers; ++round) {
        std::atomic<int> calls { 0 };
        std::atomic<bool> released { false };
        auto held = runtime::MakeRef<Withdrawing>(calls, released);
        held->during = [&released] { EXPECT_FALSE(released.load()); };
        Subscribe(held.get(), w.Handle());
        StartTogether start;
        std::thread releaser([&start, last = std::move(held)]() mutable {
            start.ArriveAndWait();
            last = nullptr;
        });
        start.ArriveAndWait();
        for (int i = 0; i < kMessagesEach; ++i)
            EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
        releaser.join();
        EXPECT_TRUE(released.load());
        EXPECT_LE(calls.load(), kMessagesEach);
        (void)router_test::PumpWaiting();
    }
    const auto messages = w.Messages();
    const auto probes = std::count(messages.begin(), messages.end(), kProbe);
    EXPECT_EQ(probes, kSubscribers * kMessagesEach) << "each withdrawal also posts a WM_NULL";
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr) << "every entry went with its subscriber";
}

TEST(ReleasedElsewhere, OnceItsReleaseHasBegunTheRouterPassesItOver)
{
    TestWindow w;
    const auto other = runtime::MakeRef<Subscriber>();
    std::atomic<int> calls { 0 };
    std::atomic<bool> released { false };
    auto held = runtime::MakeRef<Withdrawing>(calls, released);
    Subscribe(held.get(), w.Handle());
    Subscribe(other.get(), w.Handle());
    // A message that reaches the window while the release runs, before the withdrawal.
    held->inRelease = [window = w.Handle()] { (void)win32::SendMessage(window, kProbe, 0, 0); };
    held = nullptr;
    EXPECT_TRUE(released.load());
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(other->Messages(), (std::vector<win32::UINT> { kProbe }));
    (void)router_test::PumpWaiting();
    if (clsMessage* router = clsMessage::MessageClass(w.Handle()))
        (void)router->DeleteMessage(other.get(), w.Handle());
}

}

}  // namespace pondmark
