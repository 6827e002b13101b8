/*
 * Checks that a watch on a file descriptor runs its callback on the thread owning its window, from
 * within that thread's PeekMessage or GetMessage. A test makes an eventfd or a pipe ready, lets
 * the owner look for messages, and compares the calls with the messages taken. Several tests also
 * poll the descriptor from GetMessageQueueFd, which must look ready just while a callback or a
 * message is waiting. Callbacks that leave their descriptor readable call SetEvents(0), or they
 * would be run again at the next look. The last tests cover the watch's end: inside its callback,
 * from another thread, and after its own thread is gone.
 */
#include "platform/win32/FdWatch.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Window.h"
#include "tests/platform/win32/PumpThread.h"

#include <gtest/gtest.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pondmark {

namespace win32 {
namespace {

using namespace std::chrono_literals;

// One limit in two forms: chrono for futures and condition variables, milliseconds for poll. A
// passing test does not wait it out.
constexpr auto kSafetyTimeout = 30s;
constexpr int kSafetyTimeoutMs = 30'000;

// Owns an eventfd, a counter that is readable while above zero. Signals add up and one read takes
// them all: after three calls of Signal the count is 3, and a single Drain brings it back to 0.
class EventFd {
public:
    EventFd() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    ~EventFd() { ::close(m_fd); }
    [[nodiscard]] int Get() const noexcept { return m_fd; }
    void Signal() const
    {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(m_fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    void Drain() const
    {
        std::uint64_t count = 0;
        // The descriptor is non-blocking, so draining a count of zero returns at once with an
        // error, which is ignored.
        [[maybe_unused]] const auto got = ::read(m_fd, &count, sizeof count);
    }

private:
    int m_fd;
};

// Tells whether poll finds the descriptor ready within the timeout; the default of 0 looks without
// waiting. It reads nothing, so a check does not change what the next one sees.
bool Readable(int fd, int timeoutMs = 0)
{
    pollfd entry { fd, POLLIN, 0 };
    return ::poll(&entry, 1, timeoutMs) == 1;
}

// A null window, a handle that names no window and a negative descriptor must each give nullptr.
// The valid pair at the end shows that the refusals come from the bad argument.
TEST(FdWatch, NeedsAWindow)
{
    const EventFd event;
    EXPECT_EQ(FdWatch::Create(0, event.Get(), EPOLLIN, [](std::uint32_t) {}), nullptr);
    EXPECT_EQ(FdWatch::Create(777, event.Get(), EPOLLIN, [](std::uint32_t) {}), nullptr);
    const HWND window = CreateWindow();
    EXPECT_EQ(FdWatch::Create(window, -1, EPOLLIN, [](std::uint32_t) {}), nullptr);
    const auto watch = FdWatch::Create(window, event.Get(), EPOLLIN, [](std::uint32_t) {});
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->Owner(), window);
    DestroyWindow(window);
}

TEST(FdWatch, CallbackRunsOnTheOwnerThreadInsideItsMessageLoop)
{
    const EventFd event;
    std::promise<DWORD> ranOn;
    std::promise<std::uint32_t> reported;
    test::PumpThread owner([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    // Created from this thread; the callback still belongs to the owner's thread.
    const auto watch = FdWatch::Create(owner.Window(), event.Get(), EPOLLIN, [&](std::uint32_t events) {
        // Must come before the promises are set: with the descriptor still readable the callback
        // would run again, and a second set_value on the same promise throws.
        event.Drain();
        ranOn.set_value(GetCurrentThreadId());
        reported.set_value(events);
    });
    ASSERT_NE(watch, nullptr);
    event.Signal();
    auto thread = ranOn.get_future();
    ASSERT_EQ(thread.wait_for(kSafetyTimeout), std::future_status::ready);
    EXPECT_EQ(thread.get(), GetWindowThreadId(owner.Window()));
    EXPECT_EQ(reported.get_future().get() & EPOLLIN, static_cast<std::uint32_t>(EPOLLIN));
}

// The message is posted before the event is signalled, yet the callback must be logged first. What
// the callback posts then queues behind the message already waiting, which gives callback, message
// 1, message 2.
TEST(FdWatch, CallbackRunsBeforePostedMessagesAreTaken)
{
    const EventFd event;
    std::vector<std::string> log;
    test::Handler handler = [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        log.push_back("message " + std::to_string(message - WM_USER));
        return 0;
    };
    const HWND window = test::CreateHandlerWindow(handler);
    // Declared empty first so that the callback can capture the variable by reference and use the
    // watch once Create's result is in it. This works because the callback runs only when this
    // thread looks for messages, after the assignment.
    std::unique_ptr<FdWatch> watch;
    watch = FdWatch::Create(window, event.Get(), EPOLLIN, [&](std::uint32_t) {
        log.emplace_back("callback");
        // Without this the undrained event would bring the callback back at the next look, and
        // each run would post one more message, so the loop below would not end.
        watch->SetEvents(0);
        PostMessage(window, WM_USER + 2, 0, 0);
    });
    PostMessage(window, WM_USER + 1, 0, 0);
    event.Signal();

    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    EXPECT_EQ(log, (std::vector<std::string> { "callback", "message 1", "message 2" }));
    watch.reset();
    DestroyWindow(window);
}

// What a callback posts to its own thread is taken by the look that ran it; whatever that look
// leaves behind must still show on the queue's descriptor.
struct LeftByTheLook {
    // Becomes the last part of the generated test's name.
    const char* name;
    // The range of messages the look accepts; zero for both ends means no filter.
    UINT filterMin;
    UINT filterMax;
    UINT removeFlags;
    bool callbackThrows;
};

class CallbackPostLeftInTheQueue : public ::testing::TestWithParam<LeftByTheLook> { };

TEST_P(CallbackPostLeftInTheQueue, KeepsTheQueueDescriptorReadable)
{
    const auto& look = GetParam();
    const EventFd event;
    const HWND window = CreateWindow();
    const int queueFd = GetMessageQueueFd();
    std::unique_ptr<FdWatch> watch;
    watch = FdWatch::Create(window, event.Get(), EPOLLIN, [&](std::uint32_t) {
        watch->SetEvents(0);
        PostMessage(window, WM_USER + 1, 0, 0);
        if (look.callbackThrows)
            throw std::runtime_error("callback failed");
    });
    event.Signal();
    ASSERT_TRUE(Readable(queueFd, kSafetyTimeoutMs));

    MSG msg;
    bool thrown = false;
    try {
        // In each case the callback posts WM_USER + 1 during this call and the call leaves it
        // behind: the filter admits only WM_USER + 2, PM_NOREMOVE looks without taking, or the
        // exception leaves PeekMessage before a message is taken.
        static_cast<void>(PeekMessage(&msg, 0, look.filterMin, look.filterMax, look.removeFlags));
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    EXPECT_EQ(thrown, look.callbackThrows);
    EXPECT_TRUE(Readable(queueFd)) << "a posted message waits, so the queue must look ready";
    ASSERT_TRUE(PeekMessage(&msg, 0, WM_USER + 1, WM_USER + 1, PM_REMOVE));
    // The event was never drained, so this also shows that a watch without interest does not keep
    // the queue looking ready.
    EXPECT_FALSE(Readable(queueFd));
    watch.reset();
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(FdWatch, CallbackPostLeftInTheQueue,
                         ::testing::Values(LeftByTheLook { "FilteredOut", WM_USER + 2, WM_USER + 2, PM_REMOVE, false },
                                           LeftByTheLook { "OnlyPeekedAt", 0, 0, PM_NOREMOVE, false },
                                           LeftByTheLook { "CallbackThrew", 0, 0, PM_REMOVE, true }),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FdWatch, InterestCanBeNarrowedAndWidenedAgain)
{
    const EventFd event;
    const HWND window = CreateWindow();
    const int queueFd = GetMessageQueueFd();
    int calls = 0;
    std::unique_ptr<FdWatch> watch;
    watch = FdWatch::Create(window, event.Get(), EPOLLIN, [&](std::uint32_t) {
        ++calls;
        watch->SetEvents(0);  // the descriptor stays readable: the interest is what stops it
    });
    event.Signal();
    ASSERT_TRUE(Readable(queueFd, kSafetyTimeoutMs));
    MSG msg;
    // FALSE although the callback ran: a callback is not a message, and this one posts none.
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Readable(queueFd)) << "no interest, nothing to find: the queue must not look ready";
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(calls, 1);

    // No new signal is needed. The first one is still in the eventfd, so asking for EPOLLIN again
    // is enough to make the queue ready.
    watch->SetEvents(EPOLLIN);
    EXPECT_TRUE(Readable(queueFd, kSafetyTimeoutMs));
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(calls, 2);
    watch.reset();
    DestroyWindow(window);
}

// On a thread that runs only GetMessage (its queue descriptor never handed out), interest is
// changed lazily: what a callback no longer wants is not reported again, and what is wanted
// again is seen at the next look.
TEST(FdWatch, InterestChangedOnItsOwnThreadHoldsAcrossWaits)
{
    // A fresh thread has a message queue of its own, whose descriptor no other test has asked for.
    // On the main thread an earlier test may have done so.
    std::thread owner([] {
        const EventFd event;
        const HWND window = CreateWindow();
        int calls = 0;
        std::unique_ptr<FdWatch> watch;
        // Starts with no interest, so that the SetEvents call below, made on the owner's thread,
        // is what turns the watch on.
        watch = FdWatch::Create(window, event.Get(), 0, [&](std::uint32_t) {
            ++calls;
            watch->SetEvents(0);  // the descriptor stays readable
        });
        ASSERT_NE(watch, nullptr);
        event.Signal();
        watch->SetEvents(EPOLLIN);
        // Gives GetMessage something to return with, since a callback alone does not end it. The
        // same holds for the later posts.
        PostMessage(window, WM_USER, 0, 0);
        MSG msg;
        ASSERT_EQ(GetMessage(&msg, 0, 0, 0), TRUE);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
        EXPECT_EQ(calls, 1) << "a watch set on its own thread is looked at before the next message";

        // The thread waits with the descriptor still readable; only the post ends the wait.
        std::thread poster([window] { PostMessage(window, WM_USER + 1, 0, 0); });
        ASSERT_EQ(GetMessage(&msg, 0, 0, 0), TRUE);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
        poster.join();
        EXPECT_EQ(calls, 1) << "no interest, no callback";

        watch->SetEvents(EPOLLIN);
        PostMessage(window, WM_USER + 2, 0, 0);
        ASSERT_EQ(GetMessage(&msg, 0, 0, 0), TRUE);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
        EXPECT_EQ(calls, 2) << "widened again";
        watch.reset();
        DestroyWindow(window);
    });
    owner.join();
}

// A watch that wants nothing any more lets a second watch of the same descriptor take over on
// the same thread, though the first is still in the epoll set until the thread blocks.
TEST(FdWatch, ASecondWatchTakesOverFromOneThatWantsNothing)
{
    std::thread owner([] {
        const EventFd event;
        const HWND window = CreateWindow();
        int firstCalls = 0;
        int secondCalls = 0;
        std::unique_ptr<FdWatch> first;
        first = FdWatch::Create(window, event.Get(), EPOLLIN, [&](std::uint32_t) {
            ++firstCalls;
            first->SetEvents(0);
        });
        ASSERT_NE(first, nullptr);
        event.Signal();
        MSG msg;
        PostMessage(window, WM_USER, 0, 0);
        ASSERT_EQ(GetMessage(&msg, 0, 0, 0), TRUE);
        ASSERT_EQ(firstCalls, 1);

        const auto second = FdWatch::Create(window, event.Get(), EPOLLIN, [&](std::uint32_t) {
            ++secondCalls;
            event.Drain();
        });
        ASSERT_NE(second, nullptr);
        // The first callback did not drain the event, so the second watch finds it readable
        // without another signal.
        PostMessage(window, WM_USER + 1, 0, 0);
        ASSERT_EQ(GetMessage(&msg, 0, 0, 0), TRUE);
        EXPECT_EQ(secondCalls, 1);
        // Still 1: the first watch exists but wants nothing, so the event went to the second one
        // alone.
        EXPECT_EQ(firstCalls, 1);
        first.reset();
        DestroyWindow(window);
    });
    owner.join();
}

// A descriptor watched before the queue's descriptor is first handed out shows on it at once.
TEST(FdWatch, AWatchSetBeforeTheQueueDescriptorIsHandedOutShowsOnIt)
{
    std::thread owner([] {
        const EventFd event;
        const HWND window = CreateWindow();
        int calls = 0;
        const auto watch = FdWatch::Create(window, event.Get(), 0, [&](std::uint32_t) {
            ++calls;
            event.Drain();
        });
        ASSERT_NE(watch, nullptr);
        watch->SetEvents(EPOLLIN);
        event.Signal();
        const int queueFd = GetMessageQueueFd();
        EXPECT_TRUE(Readable(queueFd, kSafetyTimeoutMs));
        MSG msg;
        EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(calls, 1);
        // The callback drained the event and no message waits, so nothing is left to show.
        EXPECT_FALSE(Readable(queueFd));
        DestroyWindow(window);
    });
    owner.join();
}

// A message sent from another thread while a callback runs arrives after the look at sent
// messages and before the look at posted ones: the wait that follows must still end for it.
// A hang here is turned into a failure by the test's time limit.
TEST(FdWatch, AMessageSentWhileACallbackRunsIsAnswered)
{
    const EventFd event;
    // The 42 can come only from this handler's reply to WM_USER, so finding it in `answer` proves
    // that the sent message was handled.
    test::Handler handler = [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_USER ? 42 : 0; };
    const HWND window = test::CreateHandlerWindow(handler);
    const int queueFd = GetMessageQueueFd();
    LRESULT answer = 0;
    std::thread sender;
    std::unique_ptr<FdWatch> watch;
    watch = FdWatch::Create(window, event.Get(), EPOLLIN, [&](std::uint32_t) {
        // Draining and dropping the interest leave the sent message as the one thing that can make
        // the queue's descriptor readable in the check below.
        event.Drain();
        watch->SetEvents(0);
        sender = std::thread([&answer, window] {
            // Returns only when the window's thread has handled the message. The post after it
            // therefore cannot reach GetMessage unless the sent message was answered during that
            // wait.
            answer = SendMessage(window, WM_USER, 0, 0);
            PostMessage(window, WM_USER + 1, 0, 0);
        });
        // Until the sent message is queued: the queue's descriptor shows it.
        ASSERT_TRUE(Readable(queueFd, kSafetyTimeoutMs));
    });
    event.Signal();
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    // `answer` is a plain variable written by the other thread; the join makes it valid to read
    // here.
    sender.join();
    EXPECT_EQ(answer, 42);
    watch.reset();
    DestroyWindow(window);
}

TEST(FdWatch, ReportsAHangUp)
{
    std::array<int, 2> pipeEnds {};
    ASSERT_EQ(::pipe(pipeEnds.data()), 0);
    const HWND window = CreateWindow();
    std::uint32_t seen = 0;
    std::unique_ptr<FdWatch> watch;
    // epoll reports EPOLLHUP even when only EPOLLIN was asked for. A hang-up cannot be drained, so
    // the callback drops its interest to stop the reports.
    watch = FdWatch::Create(window, pipeEnds[0], EPOLLIN, [&](std::uint32_t events) {
        seen = events;
        watch->SetEvents(0);
    });
    ::close(pipeEnds[1]);
    ASSERT_TRUE(Readable(GetMessageQueueFd(), kSafetyTimeoutMs));
    MSG msg;
    PeekMessage(&msg, 0, 0, 0, PM_REMOVE);
    EXPECT_NE(seen & EPOLLHUP, 0u);
    watch.reset();
    ::close(pipeEnds[0]);
    DestroyWindow(window);
}

TEST(FdWatch, MayBeDestroyedInsideItsOwnCallback)
{
    const EventFd event;
    const HWND window = CreateWindow();
    int calls = 0;
    std::unique_ptr<FdWatch> watch;
    // The callback owns a resource, so a destruction too early would show under the sanitizers.
    auto owned = std::make_shared<int>(5);
    // `owned` is captured by value and everything else by reference. Once the test's own pointer
    // is reset below, the callback holds the last reference, so the value lives exactly as long as
    // the callback's state.
    watch = FdWatch::Create(window, event.Get(), EPOLLIN, [&, owned](std::uint32_t) {
        ++calls;
        watch.reset();
        EXPECT_EQ(*owned, 5) << "the callback's own state lives until it returns";
    });
    owned.reset();
    event.Signal();
    MSG msg;
    PeekMessage(&msg, 0, 0, 0, PM_REMOVE);
    // The event is still signalled, so a watch that had outlived its reset would be called again
    // by this second look.
    PeekMessage(&msg, 0, 0, 0, PM_REMOVE);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(watch, nullptr);
    EXPECT_FALSE(Readable(GetMessageQueueFd()));
    DestroyWindow(window);
}

// The callback is held inside its wait until `released` is set, so the test knows it is running
// when the destroyer thread starts. The destructor must not return before `finished` is true.
TEST(FdWatch, DestructorOnAnotherThreadWaitsForARunningCallback)
{
    const EventFd event;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> finished { false };
    test::PumpThread owner([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    auto watch = FdWatch::Create(owner.Window(), event.Get(), EPOLLIN, [&](std::uint32_t) {
        event.Drain();
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        finished = true;
    });
    event.Signal();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kSafetyTimeout, [&] { return entered; }));
    }
    std::promise<bool> finishedWhenDestroyed;
    std::thread destroyer([&] {
        watch.reset();
        // Read straight after the reset: a destructor that did not wait could get here while the
        // callback was still held, and would record false.
        finishedWhenDestroyed.set_value(finished.load());
    });
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    destroyer.join();
    EXPECT_TRUE(finishedWhenDestroyed.get_future().get());
}

TEST(FdWatch, NoCallbackAfterTheDestructorReturns)
{
    const EventFd event;
    std::atomic<int> calls { 0 };
    std::promise<void> done;
    test::PumpThread owner([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER)
            done.set_value();
        return 0;
    });
    auto watch = FdWatch::Create(owner.Window(), event.Get(), EPOLLIN, [&](std::uint32_t) {
        event.Drain();
        ++calls;
    });
    for (int round = 0; round < 200; ++round)
        event.Signal();
    // The signals may have merged into any number of calls, even none, so the count is read after
    // the destructor has returned and no fixed number is expected.
    watch.reset();
    const int after = calls.load();
    event.Signal();
    // A posted message is taken only after the ready descriptors' callbacks have had their turn.
    PostMessage(owner.Window(), WM_USER, 0, 0);
    // WM_USER serves as a marker: once the owner has handled it, a callback for the last signal
    // would already have run and raised the count.
    ASSERT_EQ(done.get_future().wait_for(kSafetyTimeout), std::future_status::ready);
    EXPECT_EQ(calls.load(), after);
}

TEST(FdWatch, WatchesOfAnEndedThreadGoQuietly)
{
    const EventFd event;
    std::unique_ptr<FdWatch> watch;
    // The thread ends without destroying its window, so the watch outlives both. The signal, the
    // change of interest and the destruction that follow must then neither fail nor run the
    // callback.
    std::thread([&] {
        const HWND window = CreateWindow();
        watch = FdWatch::Create(window, event.Get(), EPOLLIN, [](std::uint32_t) { ADD_FAILURE() << "must not run"; });
    }).join();
    ASSERT_NE(watch, nullptr);
    event.Signal();
    watch->SetEvents(EPOLLOUT);
    watch.reset();
}

}
}

}  // namespace pondmark
