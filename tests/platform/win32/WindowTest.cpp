/*
 * Tests windows known only by their handles: how long they live, their named properties, their
 * replaceable procedures and what happens when they are destroyed. A window belongs to the thread
 * that created it, and its messages, WM_DESTROY included, are handled there; tests that need
 * another owner use a PumpThread or a short-lived std::thread. Procedures are passed around as
 * LONG_PTR values, so a replaced one can be kept in a property and called through CallWindowProc.
 * A handle stays invalid once its window is gone, and calls on it are expected to fail quietly.
 */
#include "platform/win32/Window.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Timer.h"
#include "tests/platform/win32/PumpThread.h"
#include "tests/platform/win32/QueueWait.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <future>

#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace pondmark {

namespace win32 {
namespace {

using test::Handler;

// The constant answer shows which procedures ran: 1 on its own, 11 with AddsTen on top of it.
LRESULT ReturnsOne(HWND, UINT, WPARAM, LPARAM) { return 1; }

// Adds 10 to what the procedure it replaced answers; that procedure is kept in a property.
LRESULT AddsTen(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The test has to store the replaced procedure under this name before it sends a message.
    // Without it GetProp gives 0, CallWindowProc answers 0 for that, and the result would be 10.
    return 10 + CallWindowProc(GetProp(window, "previous"), window, message, wParam, lParam);
}

TEST(Window, HandlesAreNonZeroAndNotReusedAfterDestroy)
{
    // Handles of destroyed windows stay in the set, so reuse is caught in any later round, not
    // just by the very next window.
    std::unordered_set<HWND> seen;
    for (int i = 0; i < 2000; ++i) {
        const HWND window = CreateWindow();
        ASSERT_NE(window, 0);
        EXPECT_TRUE(seen.insert(window).second) << "handle " << window << " handed out twice";
        ASSERT_TRUE(DestroyWindow(window));
        EXPECT_FALSE(IsWindow(window));
    }
}

TEST(Window, CallsOnHandlesThatAreNotWindowsFail)
{
    const HWND window = CreateWindow(&ReturnsOne);
    ASSERT_TRUE(DestroyWindow(window));
    // The third handle was valid until a moment ago; it must fail in the same way as the two
    // others.
    for (const HWND bad : { HWND { 0 }, HWND { -1 }, window }) {
        EXPECT_FALSE(IsWindow(bad));
        if (bad != 0) {  // window 0 posts to the calling thread itself
            EXPECT_FALSE(PostMessage(bad, WM_USER, 0, 0)) << bad;
        }
        EXPECT_EQ(SendMessage(bad, WM_USER, 0, 0), 0) << bad;
        EXPECT_FALSE(SetProp(bad, "x", 1));
        EXPECT_EQ(GetWindowLongPtr(bad, GWL_WNDPROC), 0);
        EXPECT_EQ(SetWindowLongPtr(bad, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ReturnsOne)), 0);
        EXPECT_FALSE(DestroyWindow(bad));
        EXPECT_EQ(GetWindowThreadId(bad), 0u);
    }
}

TEST(Window, BelongsToTheThreadThatCreatedIt)
{
    const HWND window = CreateWindow();
    EXPECT_EQ(GetWindowThreadId(window), GetCurrentThreadId());
    // The second thread only shows that identifiers differ between threads; if they did not, the
    // comparison above would prove nothing.
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, GetCurrentThreadId());
    DestroyWindow(window);
}

TEST(WindowProperties, SetGetRemoveByExactName)
{
    const HWND window = CreateWindow();
    const HWND other = CreateWindow();

    EXPECT_EQ(GetProp(window, "12345"), 0);
    EXPECT_TRUE(SetProp(window, "12345", 7));
    EXPECT_EQ(GetProp(window, "12345"), 7);
    EXPECT_TRUE(SetProp(window, "12345", -42));
    EXPECT_EQ(GetProp(window, "12345"), -42) << "setting again replaces";

    // Names compare byte for byte: case, prefixes and embedded zeros all count.
    EXPECT_EQ(GetProp(window, "1234"), 0);
    EXPECT_EQ(GetProp(window, "123456"), 0);
    EXPECT_TRUE(SetProp(window, "Name", 1));
    // The explicit length of 6 takes in the four letters, the zero and the b. A view made from the
    // literal alone would end at the zero and be the same name as the one set above.
    EXPECT_TRUE(SetProp(window, std::string_view("Name\0b", 6), 2));
    EXPECT_EQ(GetProp(window, "name"), 0);
    EXPECT_EQ(GetProp(window, "Name"), 1);
    EXPECT_EQ(GetProp(window, std::string_view("Name\0b", 6)), 2);

    // Pointer-wide values survive whole.
    const LONG_PTR wide = static_cast<LONG_PTR>(0x7123456789ABCDEFLL);
    // This value needs 63 bits; cut down to 32 it would keep only 89ABCDEF.
    EXPECT_TRUE(SetProp(window, "wide", wide));
    EXPECT_EQ(GetProp(window, "wide"), wide);

    EXPECT_EQ(GetProp(other, "12345"), 0) << "properties belong to one window";

    // Removing answers with the value that was stored, or 0 if there was none, so a property set
    // to 0 looks the same as a missing one.
    EXPECT_EQ(RemoveProp(window, "12345"), -42);
    EXPECT_EQ(GetProp(window, "12345"), 0);
    EXPECT_EQ(RemoveProp(window, "12345"), 0);
    EXPECT_EQ(RemoveProp(window, "never"), 0);

    DestroyWindow(window);
    DestroyWindow(other);
}

// The owner's latest answer is kept, and a name of the same length that differs in any one
// character must not be given it, whatever the length (short, word-sized, beyond a word, and
// longer than the names that are kept at all).
class PropertyNameLength : public testing::TestWithParam<std::size_t> { };

TEST_P(PropertyNameLength, ANameDifferingInOneCharacterIsAnotherName)
{
    const std::size_t length = GetParam();
    const HWND window = CreateWindow();
    std::string name;
    for (std::size_t i = 0; i < length; ++i)
        name.push_back(static_cast<char>('a' + i % 26));
    ASSERT_TRUE(SetProp(window, name, 5));

    // For length 1 all three positions are 0, for length 2 they are 0, 1 and 1. The last one needs
    // a length of at least 1, which kNameLengths keeps to.
    for (const std::size_t position : { std::size_t { 0 }, length / 2, length - 1 }) {
        std::string other = name;
        // The name consists of the letters a to z only, so '#' makes a difference at any position.
        other[position] = '#';
        // Asking for the real name first makes it the latest answer, the one that a careless
        // comparison would hand to the other name. Asking again afterwards checks that the miss
        // did not spoil it.
        EXPECT_EQ(GetProp(window, name), 5) << "length " << length;
        EXPECT_EQ(GetProp(window, other), 0) << "length " << length << ", differing at " << position;
        EXPECT_EQ(GetProp(window, name), 5) << "length " << length;
    }
    DestroyWindow(window);
}

// Several of the lengths sit right around multiples of 8, such as 7, 8, 9 and 31, 32, 33, where a
// comparison by whole words could overlook a remainder.
constexpr std::array<std::size_t, 17> kNameLengths { 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40 };
INSTANTIATE_TEST_SUITE_P(Lengths, PropertyNameLength, testing::ValuesIn(kNameLengths));

TEST(WindowProcedure, ReplacementChainsToThePreviousOne)
{
    const HWND window = CreateWindow(&ReturnsOne);
    EXPECT_EQ(GetWindowLongPtr(window, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&ReturnsOne));
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 1);

    const auto previous = SetWindowLongPtr(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&AddsTen));
    EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(&ReturnsOne));
    // Has to be in place before the next message, since AddsTen looks it up on each call; the
    // answer is then 10 + 1 = 11.
    SetProp(window, "previous", previous);
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 11);

    // A second layer on top of the first.
    const auto middle = SetWindowLongPtr(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&AddsTen));
    // Both layers are the same function and the property still names ReturnsOne, so only the
    // returned value is checked here, not an answer to a message.
    EXPECT_EQ(middle, reinterpret_cast<LONG_PTR>(&AddsTen));

    // Putting the original back returns the one that was replaced.
    EXPECT_EQ(SetWindowLongPtr(window, GWL_WNDPROC, previous), reinterpret_cast<LONG_PTR>(&AddsTen));
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 1);
    DestroyWindow(window);
}

TEST(WindowProcedure, NoWindowIsLeftWithoutAProcedure)
{
    const HWND window = CreateWindow(&ReturnsOne);
    // Zero is refused: the call answers 0 instead of the current procedure, and the message sent
    // below still reaches ReturnsOne.
    EXPECT_EQ(SetWindowLongPtr(window, GWL_WNDPROC, 0), 0);
    EXPECT_EQ(SetWindowLongPtr(window, 12, reinterpret_cast<LONG_PTR>(&AddsTen)), 0) << "unknown index";
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 1);
    DestroyWindow(window);

    const HWND plain = CreateWindow();
    EXPECT_EQ(GetWindowLongPtr(plain, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&DefWindowProc));
    DestroyWindow(plain);
}

TEST(WindowProcedure, CallWindowProcCallsOnlyProceduresThatWindowsHad)
{
    const HWND window = CreateWindow(&ReturnsOne);
    // Without the window its procedure is not one that a window had, and every call gives 0.
    ASSERT_NE(window, 0) << "the system made no window";
    EXPECT_EQ(CallWindowProc(reinterpret_cast<LONG_PTR>(&ReturnsOne), window, WM_USER, 0, 0), 1);
    EXPECT_EQ(CallWindowProc(0, window, WM_USER, 0, 0), 0);
    // The address of data, not of a procedure that a window had. It must be turned down without
    // being called, and the 0 sets that apart from the 1 that ReturnsOne gives.
    int notCode = 0;
    EXPECT_EQ(CallWindowProc(reinterpret_cast<LONG_PTR>(&notCode), window, WM_USER, 0, 0), 0);
    DestroyWindow(window);
}

TEST(WindowDestroy, ProcedureSeesWmDestroyThenEverythingOfTheWindowGoes)
{
    std::vector<UINT> seen;
    bool existedDuringDestroy = false;
    Handler handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> LRESULT {
        seen.push_back(message);
        // Checked from inside the handler because this is the last moment at which the window and
        // its property must both still exist.
        if (message == WM_DESTROY)
            existedDuringDestroy = IsWindow(window) && GetProp(window, "kept") == 5;
        return 0;
    };
    const HWND window = test::CreateHandlerWindow(handler);
    const HWND bystander = CreateWindow();
    SetProp(window, "kept", 5);
    // Never dispatched: destroying the window has to drop it from the queue. The bystander's
    // message shows that only those of the destroyed window go.
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessage(bystander, WM_USER + 2, 0, 0));
    // Whether or not the 10 ms pass before the window is destroyed, no WM_TIMER may turn up in the
    // final peek.
    ASSERT_NE(SetTimer(window, 3, 10, nullptr), 0u);

    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(seen, std::vector<UINT> { WM_DESTROY });
    EXPECT_TRUE(existedDuringDestroy);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetProp(window, "kept"), 0);
    EXPECT_FALSE(KillTimer(window, 3)) << "the timer went with the window";

    // Only the bystander's message is left in the queue.
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, bystander);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(DestroyWindow(window));
    DestroyWindow(bystander);
}

TEST(WindowDestroy, FromAnotherThreadRunsWmDestroyOnTheOwner)
{
    // A plain variable is enough although the owner's thread writes it: DestroyWindow is expected
    // to return only after WM_DESTROY has been handled there.
    DWORD handledOn = 0;
    test::PumpThread owner([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_DESTROY)
            handledOn = GetCurrentThreadId();
        return 0;
    });
    // Asked for beforehand, because a destroyed window answers 0 here.
    const DWORD ownerThread = GetWindowThreadId(owner.Window());
    ASSERT_TRUE(DestroyWindow(owner.Window()));
    EXPECT_EQ(handledOn, ownerThread);
    EXPECT_FALSE(IsWindow(owner.Window()));
}

TEST(WindowDestroy, DestroyingAgainFromInsideWmDestroyIsRefused)
{
    BOOL again = TRUE;
    Handler handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> LRESULT {
        // The outer DestroyWindow is still under way at this point. Were the inner call accepted,
        // it could send WM_DESTROY again and bring the handler back here without end.
        if (message == WM_DESTROY)
            again = DestroyWindow(window);
        return 0;
    };
    const HWND window = test::CreateHandlerWindow(handler);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(again);
    EXPECT_FALSE(IsWindow(window));
}

TEST(WindowDestroy, AMessageSentToAWindowDestroyedBeforeItIsHandledGivesZero)
{
    constexpr UINT kCreateSecond = WM_USER + 1;
    constexpr UINT kHoldThenDestroy = WM_USER + 2;
    std::promise<void> holding;
    test::PumpThread owner([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        // Created inside the handler so that the second window has the same owner; its handle
        // travels back as the result of SendMessage.
        if (message == kCreateSecond)
            return CreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 7; });
        if (message == kHoldThenDestroy) {
            // From here on the owner is busy in this handler, so a message sent to the second
            // window arrives but cannot be handled yet.
            holding.set_value();
            // Wait until the other thread's message has arrived, then destroy its window.
            EXPECT_TRUE(test::WaitForQueue(30'000));
            DestroyWindow(static_cast<HWND>(wParam));
        }
        return 0;
    });
    const auto second = static_cast<HWND>(SendMessage(owner.Window(), kCreateSecond, 0, 0));
    ASSERT_TRUE(IsWindow(second));
    EXPECT_EQ(SendMessage(second, WM_USER, 0, 0), 7);

    // Posted rather than sent: SendMessage would hold this thread until the handler returned,
    // while the handler waits for a message that this thread has yet to send.
    PostMessage(owner.Window(), kHoldThenDestroy, static_cast<WPARAM>(second), 0);
    holding.get_future().wait();
    // The second window would answer 7, as it did above. A 0 shows that it was gone before the
    // message was handled, and that the sender was released all the same.
    EXPECT_EQ(SendMessage(second, WM_USER, 0, 0), 0);
    EXPECT_FALSE(IsWindow(second));
}

TEST(WindowDestroy, WmCloseToTheDefaultProcedureDestroysTheWindow)
{
    const HWND window = CreateWindow();
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST(WindowDestroy, WindowsOfAnEndedThreadAreReclaimed)
{
    HWND window = 0;
    // The thread ends without destroying its window, and it is a plain std::thread, so the cleanup
    // cannot depend on CreateThread. The join makes the handle readable afterwards.
    std::thread([&] {
        window = CreateWindow();
        SetProp(window, "p", 1);
    }).join();
    EXPECT_NE(window, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
    EXPECT_EQ(GetProp(window, "p"), 0);
}

}
}

}  // namespace pondmark
