/*
 * Checks the message queue through its calls: posting, sending within and across threads, waiting
 * on the queue's descriptor, filtering, quitting, removing and dispatching. Where a second message
 * loop is needed, a PumpThread runs the handler on its own thread and results come back through
 * atomics, promises or the return value of SendMessage. The remaining tests mostly create windows
 * on the test's thread and take messages from its queue by hand. Tests run in one process on one
 * thread share that thread's queue, so several descriptor tests drain it before they expect it to
 * be unreadable.
 */
#include "platform/win32/MessageQueue.h"

#include "platform/win32/Thread.h"
#include "platform/win32/Timer.h"
#include "platform/win32/Window.h"
#include "tests/platform/win32/PumpThread.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace pondmark {

namespace win32 {
namespace {

using namespace std::chrono_literals;
using test::Handler;
using test::PumpThread;

// Only turns a hang into a failure.
constexpr int kSafetyTimeoutMs = 30'000;
// The same limit for futures, which take a duration where poll takes milliseconds.
constexpr auto kSafetyTimeout = 30s;

// With the default timeout of 0 this only looks and never waits. A timeout (poll gives 0) and an
// error (poll gives -1) both read as false.
bool Readable(int fd, int timeoutMs = 0)
{
    pollfd entry { fd, POLLIN, 0 };
    return ::poll(&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN) != 0;
}

// Empties the calling thread's queue, running window procedures for what it takes, so it can be
// called inside a handler to nest one message in another. A waiting WM_QUIT is taken like the rest
// and is gone afterwards.
void DrainQueue()
{
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

TEST(PostMessage, ManySendersKeepTheirOwnOrder)
{
    constexpr int kSenders = 8;
    constexpr int kEach = 2000;
    // For each sender, the number its next message must carry. The sender's index travels in
    // wParam and the number in lParam, so order is checked per sender while the senders may
    // interleave freely.
    std::array<int, kSenders> next {};
    int received = 0;
    bool inOrder = true;
    // Runs on this thread alone, from DispatchMessage below, so the counters it changes need no
    // locking.
    Handler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_USER) {
            auto& expected = next.at(wParam);
            inOrder = inOrder && lParam == expected;
            // Goes on from what really came: if 5 arrives where 4 was expected, inOrder turns
            // false for good and 6 is expected next.
            expected = static_cast<int>(lParam) + 1;
            ++received;
        }
        return 0;
    };
    const HWND window = test::CreateHandlerWindow(handler);

    std::vector<std::thread> senders;
    for (int sender = 0; sender < kSenders; ++sender)
        senders.emplace_back([window, sender] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(PostMessage(window, WM_USER, static_cast<WPARAM>(sender), i));
        });
    MSG msg;
    // The count is tested first: once all 16000 messages (8 senders with 2000 each) are in,
    // another GetMessage would wait for a message that nobody posts.
    while (received < kSenders * kEach && GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    for (auto& sender : senders)
        sender.join();

    EXPECT_EQ(received, kSenders * kEach);
    EXPECT_TRUE(inOrder);
    DestroyWindow(window);
}

TEST(PostMessage, WindowZeroPostsToTheCallingThread)
{
    // No window is involved, so no procedure runs and the message has to be read from the MSG. The
    // look below takes the first message there is, which must be this one: the queue has to be
    // empty before the test.
    ASSERT_TRUE(PostMessage(0, WM_USER + 3, 4, 5));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, 0);
    EXPECT_EQ(msg.message, WM_USER + 3);
    EXPECT_EQ(msg.wParam, 4u);
    EXPECT_EQ(msg.lParam, 5);
}

TEST(SendMessage, OnTheOwnThreadIsDirectAndCountsAsSent)
{
    // Both start at the opposite of the expected value, so a handler that was never called fails
    // the test too.
    BOOL insideSend = FALSE;
    BOOL insidePosted = TRUE;
    Handler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_USER)
            insideSend = InSendMessage();
        if (message == WM_USER + 1)
            insidePosted = InSendMessage();
        return static_cast<LRESULT>(wParam) + lParam;
    };
    const HWND window = test::CreateHandlerWindow(handler);

    // The handler adds its parameters, 40 + 2. It runs inside this call, so insideSend is already
    // set when the call returns.
    EXPECT_EQ(SendMessage(window, WM_USER, 40, 2), 42);
    EXPECT_TRUE(insideSend);
    EXPECT_FALSE(InSendMessage());

    // The same window and handler, but reached through the queue: the handler runs only in
    // DrainQueue, and there InSendMessage must be false.
    PostMessage(window, WM_USER + 1, 0, 0);
    DrainQueue();
    EXPECT_FALSE(insidePosted);
    DestroyWindow(window);
}

TEST(SendMessage, FromAnotherThreadRunsOnTheOwnerAndReturnsItsResult)
{
    // Written on the owner's thread and read on this one. They are declared before the pump thread
    // so that it is joined before they go away.
    std::atomic<DWORD> handledOn { 0 };
    std::atomic<BOOL> insideSend { FALSE };
    PumpThread owner([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message != WM_USER)
            return 0;
        handledOn = GetCurrentThreadId();
        insideSend = InSendMessage();
        return static_cast<LRESULT>(wParam) * 2;
    });

    // Blocks until the owner's handler has returned 21 * 2, so both atomics are set before they
    // are read below.
    EXPECT_EQ(SendMessage(owner.Window(), WM_USER, 21, 0), 42);
    EXPECT_EQ(handledOn.load(), GetWindowThreadId(owner.Window()));
    EXPECT_NE(handledOn.load(), GetCurrentThreadId());
    EXPECT_TRUE(insideSend.load());
}

TEST(SendMessage, PointerWideParametersArriveWhole)
{
    PumpThread owner([](HWND, UINT, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return static_cast<LRESULT>(wParam ^ static_cast<WPARAM>(lParam));
    });
    // The upper halves are complements and xor to 0xFFFFFFFF. If just one parameter lost its upper
    // half on the way, the upper half of the result would differ.
    const WPARAM wParam = 0xF0F0F0F012345678u;
    const LPARAM lParam = static_cast<LPARAM>(0x0F0F0F0F87654321LL);
    EXPECT_EQ(SendMessage(owner.Window(), WM_USER, wParam, lParam),
              static_cast<LRESULT>(wParam ^ static_cast<WPARAM>(lParam)));
}

// InSendMessage follows the kind of the message being handled, through nesting both ways.
TEST(InSendMessage, FollowsNestedPostedAndSentMessages)
{
    constexpr UINT kSentOuter = WM_USER + 1;
    constexpr UINT kPostedInner = WM_USER + 2;
    constexpr UINT kPostedOuter = WM_USER + 3;
    constexpr UINT kSentInner = WM_USER + 4;
    constexpr UINT kDone = WM_USER + 5;
    std::vector<std::pair<UINT, BOOL>> observed;
    std::promise<void> done;
    Handler handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> LRESULT {
        // Returns before anything is recorded, so the closing message does not show up in
        // `observed`.
        if (message == kDone) {
            done.set_value();
            return 0;
        }
        // Recorded on entry and, for the two outer messages, again after the nested one, which
        // shows that the outer message's state comes back.
        observed.emplace_back(message, InSendMessage());
        if (message == kSentOuter) {
            PostMessage(window, kPostedInner, 0, 0);
            // Handles kPostedInner while kSentOuter is still being handled, which puts a posted
            // message inside a sent one.
            DrainQueue();
            observed.emplace_back(message, InSendMessage());
        }
        if (message == kPostedOuter) {
            SendMessage(window, kSentInner, 0, 0);
            observed.emplace_back(message, InSendMessage());
        }
        return 0;
    };
    PumpThread owner([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return handler(window, message, wParam, lParam);
    });

    // Returns only when the sent message and the one nested in it are finished, so their three
    // entries come before those of kPostedOuter.
    SendMessage(owner.Window(), kSentOuter, 0, 0);
    PostMessage(owner.Window(), kPostedOuter, 0, 0);
    // Posted last and so handled last. Waiting for its promise also makes it sound to read
    // `observed` here, although the owner's thread filled it.
    PostMessage(owner.Window(), kDone, 0, 0);
    ASSERT_EQ(done.get_future().wait_for(kSafetyTimeout), std::future_status::ready);

    const std::vector<std::pair<UINT, BOOL>> expected {
        { kSentOuter, TRUE }, { kPostedInner, FALSE }, { kSentOuter, TRUE },
        { kPostedOuter, FALSE }, { kSentInner, TRUE }, { kPostedOuter, FALSE },
    };
    EXPECT_EQ(observed, expected);
}

TEST(SendMessage, TwoThreadsSendingToEachOtherBothGetAnswers)
{
    constexpr UINT kStart = WM_USER + 1;
    constexpr UINT kEcho = WM_USER + 2;
    // The handlers exist before the windows do, so they hold references to these and load them
    // only on kStart, which is posted after both are stored.
    std::atomic<HWND> windowA { 0 };
    std::atomic<HWND> windowB { 0 };
    std::promise<LRESULT> answerA;
    std::promise<LRESULT> answerB;

    // Each, on kStart, sends to the other; the other is itself inside SendMessage by then or
    // soon after, and must still handle the incoming kEcho.
    auto makeHandler = [&](std::atomic<HWND>& peer, std::promise<LRESULT>& answer, LRESULT tag) {
        return [&peer, &answer, tag](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
            if (message == kStart)
                answer.set_value(SendMessage(peer.load(), kEcho, static_cast<WPARAM>(tag), 0));
            // The reply names both sides: A sends its tag 1 and B answers 1 * 100 + 2 = 102; B
            // sends 2 and A answers 2 * 100 + 1 = 201.
            if (message == kEcho)
                return static_cast<LRESULT>(wParam) * 100 + tag;
            return 0;
        };
    };
    PumpThread a(makeHandler(windowB, answerA, 1));
    PumpThread b(makeHandler(windowA, answerB, 2));
    windowA = a.Window();
    windowB = b.Window();

    auto resultA = answerA.get_future();
    auto resultB = answerB.get_future();
    PostMessage(a.Window(), kStart, 0, 0);
    PostMessage(b.Window(), kStart, 0, 0);
    ASSERT_EQ(resultA.wait_for(kSafetyTimeout), std::future_status::ready);
    ASSERT_EQ(resultB.wait_for(kSafetyTimeout), std::future_status::ready);
    EXPECT_EQ(resultA.get(), 102);
    EXPECT_EQ(resultB.get(), 201);
}

TEST(SendMessage, ReentrantChainAcrossThreads)
{
    constexpr UINT kAsk = WM_USER + 1;
    constexpr UINT kBack = WM_USER + 2;
    std::atomic<HWND> windowA { 0 };
    // Created before A because A's handler uses `b`; B in turn reaches A through windowA, which is
    // filled in before the first question is sent.
    PumpThread b([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        // B answers A's question by asking A something first.
        return message == kAsk ? SendMessage(windowA.load(), kBack, wParam + 1, 0) * 10 : 0;
    });
    PumpThread a([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == kAsk)
            return SendMessage(b.Window(), kAsk, wParam, 0) + 1;
        // Reached while A is itself waiting in SendMessage for B's answer, so the waiting thread
        // has to handle incoming sends or the chain would never finish.
        if (message == kBack)
            return static_cast<LRESULT>(wParam) * 2;
        return 0;
    });
    windowA = a.Window();
    // A passes 3 to B, B asks A with 4 and gets 8, B returns 80, and A adds 1 for 81.
    EXPECT_EQ(SendMessage(a.Window(), kAsk, 3, 0), (3 + 1) * 2 * 10 + 1);
}

TEST(SendMessage, ReceiverThreadEndingUnansweredGivesZero)
{
    std::promise<HWND> created;
    std::thread receiver([&] {
        // The procedure would answer 99, so the 0 expected below cannot have come from it.
        const HWND window = CreateWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 99; });
        // Asked for on the receiver's own thread, because the descriptor belongs to the calling
        // thread's queue, and before the window is handed over and the sender can start.
        const int fd = GetMessageQueueFd();
        created.set_value(window);
        // Wait until the message has arrived, then end without handling it.
        pollfd entry { fd, POLLIN, 0 };
        ::poll(&entry, 1, kSafetyTimeoutMs);
    });
    const HWND window = created.get_future().get();
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 0);
    receiver.join();
}

TEST(MessageQueueFd, ReadableExactlyWhileSomethingIsWaiting)
{
    const HWND window = CreateWindow();
    const int fd = GetMessageQueueFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd, GetMessageQueueFd()) << "one descriptor per queue";
    DrainQueue();
    EXPECT_FALSE(Readable(fd));

    // Two messages, so that taking the first shows the descriptor staying readable until the last
    // one is gone.
    PostMessage(window, WM_USER, 0, 0);
    PostMessage(window, WM_USER + 1, 0, 0);
    EXPECT_TRUE(Readable(fd));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(Readable(fd)) << "PM_NOREMOVE leaves the message";
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(Readable(fd)) << "one message is still there";
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(Readable(fd));

    // A pending quit counts as something waiting too: it makes the descriptor readable and, once
    // taken, leaves it unreadable.
    PostQuitMessage(3);
    EXPECT_TRUE(Readable(fd));
    EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(Readable(fd));
    DestroyWindow(window);
}

TEST(MessageQueueFd, WakesForAPostFromAnotherThread)
{
    const HWND window = CreateWindow();
    const int fd = GetMessageQueueFd();
    DrainQueue();
    std::thread poster([window] { PostMessage(window, WM_USER, 7, 0); });
    // Waits for the other thread's post; if it came before the poll began, the descriptor is
    // already readable and the poll returns at once.
    ASSERT_TRUE(Readable(fd, kSafetyTimeoutMs));
    poster.join();
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(Readable(fd));
    DestroyWindow(window);
}

TEST(MessageQueueFd, ASentMessageMakesItReadableAndPeekHandlesIt)
{
    Handler handler = [](HWND, UINT, WPARAM wParam, LPARAM) -> LRESULT { return static_cast<LRESULT>(wParam) + 1; };
    const HWND window = test::CreateHandlerWindow(handler);
    const int fd = GetMessageQueueFd();
    DrainQueue();

    // SendMessage blocks until this thread handles the message, so it needs a thread of its own.
    // std::launch::async matters: a deferred call would run only in answer.get(), on this thread,
    // and nothing would make the descriptor readable.
    auto answer = std::async(std::launch::async, [window] { return SendMessage(window, WM_USER, 41, 0); });
    ASSERT_TRUE(Readable(fd, kSafetyTimeoutMs));
    MSG msg;
    // The handler runs inside this call, which releases the sender with 41 + 1. Without the look,
    // answer.get() would wait forever.
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) << "sent messages are handled, not returned";
    EXPECT_EQ(answer.get(), 42);
    EXPECT_FALSE(Readable(fd));
    DestroyWindow(window);
}

TEST(MessageQueueFd, AnExpiredTimerMakesItReadableUntilTaken)
{
    const HWND window = CreateWindow();
    const int fd = GetMessageQueueFd();
    DrainQueue();
    ASSERT_EQ(SetTimer(window, 1, 10, nullptr), 1u);
    ASSERT_TRUE(Readable(fd, kSafetyTimeoutMs));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    // Stops the timer before the queue is checked for emptiness, since it would otherwise expire
    // again after another 10 ms.
    KillTimer(window, 1);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(Readable(fd));
    DestroyWindow(window);
}

// The descriptor asked for late, on a thread of its own that has never handed it out: what
// is already waiting shows at once, and taking it shows too.
TEST(MessageQueueFd, HandedOutLateShowsWhatIsAlreadyWaiting)
{
    // A new thread has a queue for which no descriptor has been asked yet. One of two messages is
    // taken before the first request, so the descriptor has to reflect what is left and not what
    // was posted.
    std::thread late([] {
        const HWND window = CreateWindow();
        PostMessage(window, WM_USER, 0, 0);
        PostMessage(window, WM_USER + 1, 0, 0);
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        const int fd = GetMessageQueueFd();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(Readable(fd)) << "one message is still there";
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
        EXPECT_FALSE(Readable(fd));
        PostMessage(window, WM_USER + 2, 0, 0);
        EXPECT_TRUE(Readable(fd));
        DrainQueue();
        EXPECT_FALSE(Readable(fd));
        DestroyWindow(window);
    });
    late.join();
}

TEST(GetMessage, FiltersByWindowAndRange)
{
    const HWND first = CreateWindow();
    const HWND second = CreateWindow();
    PostMessage(first, WM_USER + 1, 0, 0);
    PostMessage(second, WM_USER + 2, 0, 0);
    PostMessage(first, WM_USER + 3, 0, 0);

    MSG msg;
    // A message range of 0 to 0 filters nothing, so only the window counts: the message posted to
    // `first` is older but is passed over and stays queued.
    ASSERT_EQ(GetMessage(&msg, second, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 2);
    // Both ends of the range are included, so equal ends pick exactly one message number, for any
    // window.
    ASSERT_EQ(GetMessage(&msg, 0, WM_USER + 3, WM_USER + 3), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 3);
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    // An error is -1, which is neither TRUE nor FALSE. That is why loops here test GetMessage for
    // > 0: a plain truth test would carry on after an error.
    EXPECT_EQ(GetMessage(&msg, -5, 0, 0), -1) << "not a window";
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST(GetMessage, FilteredWaitWakesOnlyForWhatItWants)
{
    const HWND wanted = CreateWindow();
    const HWND other = CreateWindow();
    PostMessage(other, WM_USER, 0, 0);  // stays queued all along
    std::thread poster([wanted] { PostMessage(wanted, WM_USER + 1, 0, 0); });
    MSG msg;
    // The message for `other` is already waiting, yet must neither be returned nor end the wait.
    // The post may come before or during this call; the result is the same.
    ASSERT_EQ(GetMessage(&msg, wanted, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, wanted);
    poster.join();
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, other);
    DestroyWindow(wanted);
    DestroyWindow(other);
}

TEST(GetMessage, QuitComesAfterThePostedMessagesWithItsCode)
{
    const HWND window = CreateWindow();
    PostMessage(window, WM_USER, 0, 0);
    PostQuitMessage(17);
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER);
    // FALSE is how a loop learns to end, but the MSG is filled in all the same, with the exit code
    // in wParam.
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 17u);
    DestroyWindow(window);
}

TEST(RemovePostedMessages, DropsOnlyTheMatchingOnes)
{
    const HWND window = CreateWindow();
    const HWND other = CreateWindow();
    PostMessage(window, WM_USER, 1, 10);
    PostMessage(window, WM_USER, 2, 20);
    PostMessage(other, WM_USER, 1, 30);
    PostMessage(window, WM_USER, 1, 40);
    PostMessage(window, WM_USER + 1, 1, 50);

    // Window, message and wParam must all match while lParam plays no part: 10 and 40 go, 20
    // differs in wParam, 30 in its window and 50 in its message.
    EXPECT_EQ(RemovePostedMessages(window, WM_USER, 1), 2);
    EXPECT_EQ(RemovePostedMessages(window, WM_USER, 1), 0);
    EXPECT_EQ(RemovePostedMessages(-3, WM_USER, 1), 0);

    std::vector<LPARAM> left;
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        left.push_back(msg.lParam);
    // The messages that were kept come out in the order they were posted.
    EXPECT_EQ(left, (std::vector<LPARAM> { 20, 30, 50 }));
    DestroyWindow(window);
    DestroyWindow(other);
}

TEST(RemovePostedMessages, WorksFromAnotherThread)
{
    std::promise<void> queued;
    std::promise<void> removed;
    std::promise<void> done;
    std::atomic<int> seen { 0 };
    PumpThread owner([&](HWND window, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 3)
            done.set_value();
        if (message == WM_USER + 1) {
            // Hold the pump here while the other thread drops what this window has queued.
            PostMessage(window, WM_USER + 2, 0, 0);
            queued.set_value();
            // While the handler waits here its thread takes nothing from the queue, so WM_USER + 2
            // is certain to be still there when the test removes it.
            removed.get_future().wait();
        }
        if (message == WM_USER + 2)
            ++seen;
        return 0;
    });
    PostMessage(owner.Window(), WM_USER + 1, 0, 0);
    queued.get_future().wait();
    EXPECT_EQ(RemovePostedMessages(owner.Window(), WM_USER + 2, 0), 1);
    // Queued before the pump is released and behind the place WM_USER + 2 had. Once it is handled,
    // a message left in place would have been counted already, so `seen` being 0 is conclusive.
    PostMessage(owner.Window(), WM_USER + 3, 0, 0);
    removed.set_value();
    ASSERT_EQ(done.get_future().wait_for(kSafetyTimeout), std::future_status::ready);
    EXPECT_EQ(seen.load(), 0);
}

TEST(DispatchMessage, IgnoresWindowsOfOtherThreadsAndNonWindows)
{
    std::atomic<int> calls { 0 };
    PumpThread owner([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER)
            ++calls;
        return 0;
    });
    // Built by hand and never queued: a MSG naming another thread's window, dispatched from this
    // thread, gives 0 and must not run that window's procedure on either thread.
    const MSG foreign { owner.Window(), WM_USER, 0, 0, 0 };
    EXPECT_EQ(DispatchMessage(&foreign), 0);
    const MSG nobody { 12345, WM_USER, 0, 0, 0 };
    EXPECT_EQ(DispatchMessage(&nobody), 0);
    EXPECT_EQ(DispatchMessage(nullptr), 0);
    // A round trip through the owner's thread before the count is read; the handler does not count
    // WM_NULL itself.
    SendMessage(owner.Window(), WM_NULL, 0, 0);
    EXPECT_EQ(calls.load(), 0);
}

}
}

}  // namespace pondmark
