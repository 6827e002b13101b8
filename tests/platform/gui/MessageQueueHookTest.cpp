/*
 * Tests that the win32-style message queue is served from within Qt's event loop. The hook in the
 * fixture joins the two, and each test posts, sends or times messages and then runs the loop until
 * the handler reports that what it expected has come. The window procedure passes test messages
 * and timer ticks to the running fixture, which records their values and whether they were handled
 * on the GUI thread. Other threads touch the queue alone; the records are written by the handler.
 */
#include "platform/gui/qt/MessageQueueHook.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Timer.h"
#include "platform/win32/Window.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

constexpr win32::UINT TestMessage = win32::WM_USER + 7;

// A window procedure is a plain function, so it reaches the running test through this.
class GuiMessageQueueHook;
// Set for the length of one test. While it is null, the procedure leaves messages to the default
// handling.
GuiMessageQueueHook* current = nullptr;

class GuiMessageQueueHook : public testing::Test {
protected:
    void SetUp() override
    {
        current = this;
        window = win32::CreateWindow(&Procedure);
        ASSERT_NE(window, 0);
        guiThread = win32::GetCurrentThreadId();
    }
    void TearDown() override
    {
        // The window goes first, so messages that arrive during its destruction still find the
        // fixture.
        win32::DestroyWindow(window);
        current = nullptr;
    }

    static win32::LRESULT Procedure(win32::HWND hwnd, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam)
    {
        if (current && (message == TestMessage || message == win32::WM_TIMER))
            return current->Handle(hwnd, message, wParam, lParam);
        return win32::DefWindowProc(hwnd, message, wParam, lParam);
    }

    win32::LRESULT Handle(win32::HWND, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam)
    {
        handledOnGuiThread.push_back(win32::GetCurrentThreadId() == guiThread);
        if (message == win32::WM_TIMER) {
            ++timerTicks;
            if (timerTicks == 3) {
                // For WM_TIMER, wParam is the timer's id. Stopping it at the third tick keeps the
                // count at exactly 3 for the test's comparison.
                win32::KillTimer(window, wParam);
                arrived.Done();
            }
            return 0;
        }
        received.push_back(lParam);
        // A wParam of 1 asks for the loop's end, with lParam as the exit code.
        if (wParam == 1)
            win32::PostQuitMessage(static_cast<int>(lParam));
        // With expected left at 0 this never matches, as at least one message has been stored by
        // now.
        if (static_cast<int>(received.size()) == expected)
            arrived.Done();
        // An answer that depends on the message, so a sender can tell it from a default: 21 gives
        // 42.
        return lParam * 2;
    }

    gui::MessageQueueHook hook;
    win32::HWND window { 0 };
    win32::DWORD guiThread { 0 };
    guitest::EventWait arrived;
    std::vector<win32::LPARAM> received;
    std::vector<bool> handledOnGuiThread;
    int expected { 0 };
    int timerTicks { 0 };
};

TEST_F(GuiMessageQueueHook, MessagesPostedFromAnotherThreadReachTheWindowInOrder)
{
    expected = 100;
    std::thread poster([this] {
        for (win32::LPARAM i = 0; i < 100; ++i)
            win32::PostMessage(window, TestMessage, 0, i);
    });
    const bool done = arrived.Wait();
    // Joined before the assertion, which may leave the test: destroying a thread that is still
    // joinable ends the program.
    poster.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(received.size(), 100u);
    for (win32::LPARAM i = 0; i < 100; ++i)
        EXPECT_EQ(received[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(std::count(handledOnGuiThread.begin(), handledOnGuiThread.end(), false), 0);
}

TEST_F(GuiMessageQueueHook, MessageSentFromAnotherThreadIsAnsweredFromQtsLoop)
{
    expected = 1;
    std::atomic<win32::LRESULT> result { 0 };
    std::thread sender([this, &result] { result = win32::SendMessage(window, TestMessage, 0, 21); });
    // The sender is blocked until this thread handles its message, so the loop must run before the
    // join; the other way round, both threads would wait for each other.
    const bool done = arrived.Wait();
    sender.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(result.load(), 42);
    EXPECT_TRUE(handledOnGuiThread.at(0));
}

TEST_F(GuiMessageQueueHook, WindowTimerFiresInsideQtsLoop)
{
    ASSERT_NE(win32::SetTimer(window, 5, 10, nullptr), 0u);
    ASSERT_TRUE(arrived.Wait());
    EXPECT_EQ(timerTicks, 3);
    EXPECT_EQ(std::count(handledOnGuiThread.begin(), handledOnGuiThread.end(), false), 0);
}

// A timer procedure of its own, as the send pump uses.
std::atomic<int> procedureTicks { 0 };
guitest::EventWait* procedureDone = nullptr;

void TimerProcedure(win32::HWND window, win32::UINT, win32::UINT_PTR id, win32::DWORD)
{
    // The second tick stops the timer and ends the wait, so the count can be compared exactly.
    if (++procedureTicks == 2) {
        win32::KillTimer(window, id);
        procedureDone->Done();
    }
}

TEST_F(GuiMessageQueueHook, TimerProcedureRunsInsideQtsLoop)
{
    guitest::EventWait done;
    procedureDone = &done;
    ASSERT_NE(win32::SetTimer(window, 9, 10, &TimerProcedure), 0u);
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(procedureTicks.load(), 2);
    // The ticks went to the procedure and not to the window as WM_TIMER messages, which the
    // fixture would have counted.
    EXPECT_EQ(timerTicks, 0);
    procedureDone = nullptr;
}

// WM_QUIT ends the application's loop with its exit code; the queue runs on in the next loop.
TEST_F(GuiMessageQueueHook, QuitMessageEndsQtsLoopWithItsCode)
{
    // Posted before the loop starts, so exec() has to find a message already waiting. Its handler
    // asks to quit with 7.
    win32::PostMessage(window, TestMessage, 1, 7);
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_EQ(received, std::vector<win32::LPARAM>({ 7 }));

    // Counts the 7 received earlier, so one more message completes the wait.
    expected = 2;
    win32::PostMessage(window, TestMessage, 0, 8);
    ASSERT_TRUE(arrived.Wait());
    EXPECT_EQ(received, std::vector<win32::LPARAM>({ 7, 8 }));
}

}

}  // namespace pondmark
