#include "platform/win32/Window.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Win32Types.h"

#include <gtest/gtest.h>

#include <thread>

namespace pondmark {

// A window's owner asks for its procedure and its properties with every message; what another
// thread changes in between must be what the owner sees next, never an earlier answer.
namespace win32 {
namespace {

LRESULT AnswersOne(HWND, UINT, WPARAM, LPARAM) { return 1; }
LRESULT AnswersTwo(HWND, UINT, WPARAM, LPARAM) { return 2; }

// Runs `change` on another thread and waits for it to end.
template<typename Change>
void OnAnotherThread(Change change)
{
    std::thread(change).join();
}

TEST(WindowChangesAcrossThreads, APropertyChangedElsewhereIsSeenAtOnce)
{
    const HWND window = CreateWindow();
    ASSERT_TRUE(SetProp(window, "65537", 7));
    ASSERT_EQ(GetProp(window, "65537"), 7);

    OnAnotherThread([window] { (void)SetProp(window, "65537", 8); });
    EXPECT_EQ(GetProp(window, "65537"), 8);

    OnAnotherThread([window] { (void)RemoveProp(window, "65537"); });
    EXPECT_EQ(GetProp(window, "65537"), 0);

    OnAnotherThread([window] { (void)SetProp(window, "65537", 9); });
    EXPECT_EQ(GetProp(window, "65537"), 9);
    DestroyWindow(window);
}

TEST(WindowChangesAcrossThreads, AProcedureReplacedElsewhereGetsTheNextMessage)
{
    const HWND window = CreateWindow(&AnswersOne);
    ASSERT_EQ(SendMessage(window, WM_USER, 0, 0), 1);

    OnAnotherThread([window] { (void)SetWindowLongPtr(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&AnswersTwo)); });
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 2);
    DestroyWindow(window);
}

}
}

}  // namespace pondmark
