/*
 * Checks timers that report their expiry as WM_TIMER in the message queue of the thread that owns
 * them, where DispatchMessage turns it into a call. The fixture's window handler records
 * identifiers in m_windowTimers, while RecordingTimerProc records into a thread-local list, so a
 * test can tell which of the two was called. Timers meant to expire have a period of 10 ms, the
 * others an hour. Since they are periodic, tests kill them before looking for an empty queue or
 * leaving.
 */
#include "platform/win32/Timer.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Window.h"
#include "tests/platform/win32/PumpThread.h"
#include "tests/platform/win32/QueueWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <vector>

namespace pondmark {

namespace win32 {
namespace {

using namespace std::chrono_literals;

constexpr int kSafetyTimeoutMs = 30'000;
constexpr UINT kAnHour = 3'600'000;

struct TimerCall {
    HWND window;
    UINT message;
    UINT_PTR id;
};
// Per thread, because the procedure runs on whichever thread dispatches the message; no lock is
// needed. It outlives a single test, so SetUp clears it.
thread_local std::vector<TimerCall> t_timerCalls;

void RecordingTimerProc(HWND window, UINT message, UINT_PTR id, DWORD /*time*/)
{
    t_timerCalls.push_back({ window, message, id });
}

// Waits until a message is due but does not take it, which lets a test act between the expiry and
// the retrieval.
bool QueueReadySoon()
{
    return test::WaitForQueue(kSafetyTimeoutMs);
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t_timerCalls.clear();
        m_window = test::CreateHandlerWindow(m_handler);
    }
    void TearDown() override { DestroyWindow(m_window); }

    // Waits for the next message; a timer that never expires turns into a test timeout.
    MSG Next()
    {
        MSG msg {};
        EXPECT_EQ(GetMessage(&msg, 0, 0, 0), TRUE);
        return msg;
    }

    std::vector<WPARAM> m_windowTimers;
    // A member rather than a local of SetUp, so that it still exists when TearDown destroys the
    // window and WM_DESTROY passes through it.
    test::Handler m_handler = [this](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_TIMER)
            m_windowTimers.push_back(wParam);
        return 0;
    };
    HWND m_window { 0 };
};

TEST_F(TimerTest, WithoutProcedureTheWindowGetsPeriodicWmTimer)
{
    ASSERT_EQ(SetTimer(m_window, 7, 10, nullptr), 7u);
    for (int expiry = 0; expiry < 3; ++expiry) {
        const MSG msg = Next();
        EXPECT_EQ(msg.hwnd, m_window);
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.wParam, 7u);
        EXPECT_EQ(msg.lParam, 0);
        // Taking the message does not reach the handler; it is this dispatch that adds a 7 to
        // m_windowTimers, three in all from a single SetTimer.
        DispatchMessage(&msg);
    }
    EXPECT_TRUE(KillTimer(m_window, 7));
    EXPECT_EQ(m_windowTimers, (std::vector<WPARAM> { 7, 7, 7 }));
}

TEST_F(TimerTest, WithProcedureDispatchCallsItInsteadOfTheWindow)
{
    ASSERT_EQ(SetTimer(m_window, 9, 10, &RecordingTimerProc), 9u);
    const MSG msg = Next();
    EXPECT_EQ(msg.message, WM_TIMER);
    // The procedure travels in lParam, which is how the dispatch knows to call it in place of the
    // window's.
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&RecordingTimerProc));
    EXPECT_FALSE(InSendMessage());
    DispatchMessage(&msg);
    KillTimer(m_window, 9);
    ASSERT_EQ(t_timerCalls.size(), 1u);
    EXPECT_EQ(t_timerCalls[0].window, m_window);
    EXPECT_EQ(t_timerCalls[0].message, WM_TIMER);
    EXPECT_EQ(t_timerCalls[0].id, 9u);
    EXPECT_TRUE(m_windowTimers.empty());
}

TEST_F(TimerTest, DispatchIgnoresAnLParamThatIsNoTimerProcedure)
{
    // The address of a local, which was never given to SetTimer as a procedure. The dispatch must
    // neither jump there nor fall back to the window's handler.
    int notCode = 0;
    const MSG forged { m_window, WM_TIMER, 1, reinterpret_cast<LPARAM>(&notCode), 0 };
    EXPECT_EQ(DispatchMessage(&forged), 0);
    EXPECT_TRUE(m_windowTimers.empty());
}

TEST_F(TimerTest, SettingTheSameIdAgainRestartsWithTheNewPeriod)
{
    ASSERT_EQ(SetTimer(m_window, 5, kAnHour, nullptr), 5u);
    ASSERT_EQ(SetTimer(m_window, 5, 10, nullptr), 5u);
    const MSG msg = Next();  // would wait an hour without the restart
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);
    KillTimer(m_window, 5);
}

TEST_F(TimerTest, KillTimerDropsAnExpiredOneNotYetTaken)
{
    ASSERT_EQ(SetTimer(m_window, 4, 10, nullptr), 4u);
    ASSERT_TRUE(QueueReadySoon());
    // The timer has already expired and its message is due. Killing it must withdraw that message
    // too, or the peek below would deliver WM_TIMER for a timer that no longer exists.
    EXPECT_TRUE(KillTimer(m_window, 4));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(m_window, 4));
}

TEST_F(TimerTest, PostedMessagesComeFirst)
{
    ASSERT_EQ(SetTimer(m_window, 2, 10, nullptr), 2u);
    ASSERT_TRUE(QueueReadySoon());
    // Both messages are posted after the expiry and still come out before it: WM_TIMER has to wait
    // until no posted message is left.
    PostMessage(m_window, WM_USER, 0, 0);
    PostMessage(m_window, WM_USER + 1, 0, 0);
    EXPECT_EQ(Next().message, WM_USER);
    EXPECT_EQ(Next().message, WM_USER + 1);
    EXPECT_EQ(Next().message, WM_TIMER);
    KillTimer(m_window, 2);
}

TEST_F(TimerTest, AnExpiredTimerWaitsAsOneMessageWhileNotTaken)
{
    ASSERT_EQ(SetTimer(m_window, 3, 10, nullptr), 3u);
    ASSERT_TRUE(QueueReadySoon());
    // Looking without taking shows the same single WM_TIMER each time.
    MSG msg;
    for (int look = 0; look < 3; ++look) {
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.wParam, 3u);
    }
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    // Stops further expiries, so that the last peek cannot find a fresh one from the next 10 ms
    // period.
    KillTimer(m_window, 3);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(TimerTest, WindowMustExistAndIdMustNotBeZero)
{
    EXPECT_EQ(SetTimer(4242, 1, 10, nullptr), 0u);
    EXPECT_EQ(SetTimer(m_window, 0, 10, nullptr), 0u);
    EXPECT_FALSE(KillTimer(4242, 1));
}

TEST_F(TimerTest, WindowZeroHandsOutFreshIdentifiers)
{
    const UINT_PTR first = SetTimer(0, 0, kAnHour, &RecordingTimerProc);
    const UINT_PTR second = SetTimer(0, 0, kAnHour, &RecordingTimerProc);
    // The sum plus 1000 is larger than either identifier and so names neither timer; with 1 and 2
    // it would be 1003.
    const UINT_PTR ignored = SetTimer(0, first + second + 1000, kAnHour, &RecordingTimerProc);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_EQ(std::set<UINT_PTR>({ first, second, ignored }).size(), 3u);
    EXPECT_NE(ignored, first + second + 1000) << "an identifier that names no timer is not kept";
    // An identifier that names one of this thread's window-less timers restarts it.
    EXPECT_EQ(SetTimer(0, first, 10, &RecordingTimerProc), first);

    // Only the first timer now has a period of 10 ms; the other two still have most of an hour to
    // go, so this message must be its.
    const MSG msg = Next();
    EXPECT_EQ(msg.hwnd, 0);
    EXPECT_EQ(msg.wParam, first);
    DispatchMessage(&msg);
    ASSERT_EQ(t_timerCalls.size(), 1u);
    EXPECT_EQ(t_timerCalls[0].id, first);

    for (const UINT_PTR id : { first, second, ignored })
        EXPECT_TRUE(KillTimer(0, id));
    EXPECT_FALSE(KillTimer(0, first));
}

TEST(TimerAcrossThreads, ATimerSetFromAnotherThreadExpiresOnTheOwner)
{
    // The promise and the flag are declared before the owner, so they are destroyed after it and
    // its handler never refers to dead objects.
    std::promise<DWORD> expiredOn;
    std::atomic<bool> reported { false };
    test::PumpThread owner([&](HWND window, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        // Setting a promise twice throws, so the exchange lets only the first WM_TIMER through,
        // whatever else expires before the timer is gone.
        if (message == WM_TIMER && !reported.exchange(true)) {
            KillTimer(window, wParam);
            expiredOn.set_value(GetCurrentThreadId());
        }
        return 0;
    });
    ASSERT_EQ(SetTimer(owner.Window(), 11, 10, nullptr), 11u);
    auto thread = expiredOn.get_future();
    ASSERT_EQ(thread.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(thread.get(), GetWindowThreadId(owner.Window()));
}

}
}

}  // namespace pondmark
