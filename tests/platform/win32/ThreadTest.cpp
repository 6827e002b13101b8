/*
 * Drives a Win32-style thread API on top of POSIX threads: creating, resuming, waiting for,
 * terminating and closing workers, and reading their exit codes. The free functions and lambdas of
 * type DWORD(void*) are worker bodies; they get a pointer to a local of the test that starts them
 * and leave their findings there. A test therefore waits on the handle before it reads plain
 * fields or lets the local go out of scope. Termination is cooperative: a running worker is only
 * asked to stop, notices through its stop flag or descriptor, and ends by returning.
 */
#include "platform/win32/Thread.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace pondmark {

namespace win32 {
namespace {

// In milliseconds, so 30 seconds. Waits that should end quickly use it, so a hanging worker shows
// up as a failed assertion instead of blocking the run forever.
constexpr DWORD kSafetyTimeoutMs = 30'000;

// What a worker saw of itself; filled in on the worker, read after it has ended.
struct Observed {
    // Atomic because a test also reads it while the worker is still suspended; the plain fields
    // below are read only after a successful wait.
    std::atomic<int> runs { 0 };
    DWORD threadId { 0 };
    HANDLE handle { 0 };
    // Starts as true so that the tests' check for false passes only if the worker really stored
    // it.
    bool stopRequestedAtStart { true };
    HWND window { 0 };
};

DWORD ObservingWorker(void* parameter)
{
    auto& observed = *static_cast<Observed*>(parameter);
    observed.threadId = GetCurrentThreadId();
    observed.handle = GetCurrentThreadHandle();
    observed.stopRequestedAtStart = ThreadStopRequested();
    // Deliberately not destroyed here: the test checks that the window disappears when the worker
    // ends.
    observed.window = CreateWindow();
    // Counted last, so a count of 1 also means that the fields above have been filled in.
    ++observed.runs;
    return 42;
}

DWORD CountingWorker(void* parameter)
{
    ++*static_cast<std::atomic<int>*>(parameter);
    return 0;
}

// Waits on its stop descriptor, the way a worker blocked in poll would, then checks.
DWORD StoppableWorker(void* parameter)
{
    auto& started = *static_cast<std::atomic<bool>*>(parameter);
    started = true;
    // The store has to come before this: a waiter woken while the value is still false would go
    // back to sleep.
    started.notify_all();
    pollfd entry { GetThreadStopFd(), POLLIN, 0 };
    // The flag decides, not the result of poll: an early return, say because of a signal, only
    // leads to another round. With a timeout of -1 the worker sleeps until the descriptor becomes
    // readable, so a stop request has to make it so.
    while (!ThreadStopRequested())
        ::poll(&entry, 1, -1);
    return 0;
}

DWORD StopsItself(void* parameter)
{
    auto& result = *static_cast<BOOL*>(parameter);
    // The exit code passed here, 1, is what the test reads in the end, not the value returned
    // below.
    result = TerminateThread(GetCurrentThreadHandle(), 1);
    // The request does not cut the worker short: it is still here to see it.
    return ThreadStopRequested() ? 0 : 99;
}

// The timeout of 0 keeps this from hanging even if the wait were treated as an ordinary one. That
// would give WAIT_TIMEOUT, which the test tells apart from the WAIT_FAILED it expects.
DWORD WaitsForItself(void* parameter)
{
    *static_cast<DWORD*>(parameter) = WaitForSingleObject(GetCurrentThreadHandle(), 0);
    return 0;
}

DWORD ExitCodeOf(HANDLE thread)
{
    // None of the tests expects 0xDEAD, so a query that fails without writing cannot pass for a
    // real exit code.
    DWORD code = 0xDEAD;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
}

TEST(Thread, SuspendedWorkerIsStillActiveAndRunsOnlyWhenResumed)
{
    Observed observed;
    DWORD threadId = 0;
    const HANDLE thread = CreateThread(nullptr, 0, &ObservingWorker, &observed, CREATE_SUSPENDED, &threadId);
    ASSERT_NE(thread, 0);
    EXPECT_NE(threadId, 0u);
    EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(observed.runs.load(), 0);

    // ResumeThread answers with the suspend count from before the call: 1 for a worker held back
    // since its creation, 0 when there is nothing to resume.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kSafetyTimeoutMs), WAIT_OBJECT_0);
    EXPECT_EQ(ResumeThread(thread), 0u) << "an ended worker is not suspended";
    EXPECT_EQ(ExitCodeOf(thread), 42u);
    EXPECT_EQ(observed.runs.load(), 1);
    EXPECT_EQ(observed.threadId, threadId);
    EXPECT_NE(observed.threadId, GetCurrentThreadId());
    EXPECT_EQ(observed.handle, thread);
    EXPECT_FALSE(observed.stopRequestedAtStart);
    EXPECT_FALSE(IsWindow(observed.window)) << "the worker's window went with it";
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, WithoutCreateSuspendedItRunsAtOnce)
{
    std::atomic<int> runs { 0 };
    const HANDLE thread = CreateThread(nullptr, 0, &CountingWorker, &runs, 0, nullptr);
    ASSERT_NE(thread, 0);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ExitCodeOf(thread), 0u);
}

TEST(Thread, RefusesWhatItCannotHonour)
{
    std::atomic<int> runs { 0 };
    const int security = 0;
    // Each of the three calls has one argument to be refused: a security pointer that is not null,
    // a missing procedure, and the flag 0x10. The other arguments are acceptable, so the 0 can
    // only come from that one.
    EXPECT_EQ(CreateThread(&security, 0, &CountingWorker, &runs, 0, nullptr), 0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &runs, 0, nullptr), 0);
    EXPECT_EQ(CreateThread(nullptr, 0, &CountingWorker, &runs, 0x10, nullptr), 0);
    EXPECT_EQ(runs.load(), 0);
}

TEST(Thread, TerminatingASuspendedWorkerMeansItNeverRuns)
{
    Observed observed;
    const HANDLE thread = CreateThread(nullptr, 0, &ObservingWorker, &observed, CREATE_SUSPENDED, nullptr);
    ASSERT_TRUE(TerminateThread(thread, 1));
    // The wait succeeds with a timeout of 0: a worker that has not begun needs no time to notice
    // the request, so it counts as ended at once.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(thread), 1u);
    // Resuming now must neither start the worker nor touch its exit code; had it run, the code
    // could be 42 and the run count 1.
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_EQ(ExitCodeOf(thread), 1u);
    EXPECT_EQ(observed.runs.load(), 0);
}

TEST(Thread, TerminatingARunningWorkerAsksItToStop)
{
    std::atomic<bool> started { false };
    const HANDLE thread = CreateThread(nullptr, 0, &StoppableWorker, &started, 0, nullptr);
    // Terminating before the worker has begun would be a different case, so the test first waits
    // for its signal.
    started.wait(false);
    EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
    ASSERT_TRUE(TerminateThread(thread, 7));
    ASSERT_EQ(WaitForSingleObject(thread, kSafetyTimeoutMs), WAIT_OBJECT_0);
    // StoppableWorker returns 0, so a 7 here shows that the code given to TerminateThread takes
    // precedence.
    EXPECT_EQ(ExitCodeOf(thread), 7u);
}

TEST(Thread, AWorkerMayAskItselfToStopAndCarryOn)
{
    BOOL result = FALSE;
    const HANDLE thread = CreateThread(nullptr, 0, &StopsItself, &result, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kSafetyTimeoutMs), WAIT_OBJECT_0);
    EXPECT_TRUE(result);
    EXPECT_EQ(ExitCodeOf(thread), 1u);
}

TEST(Thread, AStopRequestDoesNotReachTheNextWorkerOnTheSameOsThread)
{
    std::atomic<bool> started { false };
    const HANDLE first = CreateThread(nullptr, 0, &StoppableWorker, &started, 0, nullptr);
    started.wait(false);
    TerminateThread(first, 1);
    WaitForSingleObject(first, kSafetyTimeoutMs);
    // Which OS thread a worker gets is not under the test's control; twenty tries make it likely
    // that one lands on the thread that ran the stopped worker.
    for (int i = 0; i < 20; ++i) {
        Observed observed;
        const HANDLE next = CreateThread(nullptr, 0, &ObservingWorker, &observed, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(next, kSafetyTimeoutMs), WAIT_OBJECT_0);
        EXPECT_FALSE(observed.stopRequestedAtStart);
        EXPECT_EQ(ExitCodeOf(next), 42u);
    }
}

TEST(Thread, HandlesThatAreNotThreadsFail)
{
    DWORD code = 5;
    for (const HANDLE bad : { HANDLE { 0 }, HANDLE { -1 }, HANDLE { 12345 } }) {
        EXPECT_FALSE(GetExitCodeThread(bad, &code));
        // A failed query leaves the caller's variable alone, so the initial 5 survives each round.
        EXPECT_EQ(code, 5u);
        // Cleared first, so that the error read below must have been set by this ResumeThread
        // call.
        SetLastError(0);
        EXPECT_EQ(ResumeThread(bad), static_cast<DWORD>(-1));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(TerminateThread(bad, 1));
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_FALSE(CloseHandle(bad));
    }
    EXPECT_EQ(GetCurrentThreadHandle(), 0) << "this thread was not started by CreateThread";
    EXPECT_EQ(GetThreadStopFd(), -1);
    EXPECT_FALSE(ThreadStopRequested());
}

TEST(Thread, AWorkerCannotWaitForItself)
{
    DWORD result = 0;
    const HANDLE thread = CreateThread(nullptr, 0, &WaitsForItself, &result, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kSafetyTimeoutMs), WAIT_OBJECT_0);
    EXPECT_EQ(result, WAIT_FAILED);
}

TEST(Thread, ClosedHandlesAreNoLongerThreads)
{
    std::atomic<int> runs { 0 };
    const HANDLE thread = CreateThread(nullptr, 0, &CountingWorker, &runs, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kSafetyTimeoutMs), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseHandle(thread));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_FALSE(CloseHandle(thread));
}

// The send pump's pattern: each worker is made suspended, resumed, and ends. Handles stay
// unique, and workers that ended long ago are reclaimed without anyone closing them.
TEST(Thread, ManyCreateResumeCyclesReclaimEndedWorkers)
{
    std::atomic<int> runs { 0 };
    // Handles are never taken out again, so a value handed out twice is caught however many cycles
    // lie between.
    std::unordered_set<HANDLE> handles;
    HANDLE firstHandle = 0;
    // No handle is closed in the loop, so the count has to exceed the number of ended workers that
    // are kept for late queries.
    constexpr int kCycles = 3000;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const HANDLE thread = CreateThread(nullptr, 0, &CountingWorker, &runs, CREATE_SUSPENDED, nullptr);
        ASSERT_NE(thread, 0);
        EXPECT_TRUE(handles.insert(thread).second) << "handle " << thread << " handed out twice";
        if (firstHandle == 0)
            firstHandle = thread;
        ASSERT_EQ(ResumeThread(thread), 1u);
        ASSERT_EQ(WaitForSingleObject(thread, kSafetyTimeoutMs), WAIT_OBJECT_0);
    }
    EXPECT_EQ(runs.load(), kCycles);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(firstHandle, &code)) << "the first worker should have been reclaimed by now";
}

TEST(Thread, WorkersRunAtTheSameTime)
{
    // Each waits until all have started: this finishes only if they really run in parallel.
    constexpr int kWorkers = 8;
    struct Rendezvous {
        std::mutex mutex;
        std::condition_variable allThere;
        int arrived { 0 };
    } rendezvous;
    // Captures nothing, so that it converts to the plain function pointer CreateThread takes; the
    // shared state travels through the parameter.
    const auto worker = [](void* parameter) -> DWORD {
        auto& meeting = *static_cast<Rendezvous*>(parameter);
        std::unique_lock lock(meeting.mutex);
        ++meeting.arrived;
        meeting.allThere.notify_all();
        // Waiting releases the mutex and lets the others in. Were the workers run one after
        // another, the first would wait for seven that never start, and the timed wait below would
        // fail.
        meeting.allThere.wait(lock, [&] { return meeting.arrived == kWorkers; });
        return 0;
    };
    std::vector<HANDLE> threads;
    for (int i = 0; i < kWorkers; ++i)
        threads.push_back(CreateThread(nullptr, 0, worker, &rendezvous, 0, nullptr));
    for (const HANDLE thread : threads)
        ASSERT_EQ(WaitForSingleObject(thread, kSafetyTimeoutMs), WAIT_OBJECT_0);
}

TEST(Thread, EveryWorkerRunsOnTheSmallStackOfThePool)
{
    // More at once than the pool keeps parked, so that some run on threads made for them.
    constexpr int kWorkers = 40;
    struct Stacks {
        std::mutex mutex;
        std::condition_variable allThere;
        int arrived { 0 };
        std::vector<std::size_t> sizes;
    } stacks;
    const auto worker = [](void* parameter) -> DWORD {
        auto& seen = *static_cast<Stacks*>(parameter);
        pthread_attr_t attributes;
        // Stays 0 if the attributes cannot be read, so that such a failure shows up in the final
        // comparison.
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            (void)pthread_attr_getstacksize(&attributes, &size);
            (void)pthread_attr_destroy(&attributes);
        }
        std::unique_lock lock(seen.mutex);
        seen.sizes.push_back(size);
        ++seen.arrived;
        seen.allThere.notify_all();
        // Holding all 40 workers here until the last has arrived keeps any of them from finishing
        // early and lending its OS thread to a later one.
        seen.allThere.wait(lock, [&] { return seen.arrived == kWorkers; });
        return 0;
    };
    std::vector<HANDLE> threads;
    for (int i = 0; i < kWorkers; ++i)
        threads.push_back(CreateThread(nullptr, 0, worker, &stacks, 0, nullptr));
    for (const HANDLE thread : threads)
        ASSERT_EQ(WaitForSingleObject(thread, kSafetyTimeoutMs), WAIT_OBJECT_0);
    // The right side is 40 copies of kWorkerStackSize, so a missing entry fails as much as a
    // single deviating size. The workers have ended, so no lock is needed.
    EXPECT_EQ(stacks.sizes, std::vector<std::size_t>(kWorkers, kWorkerStackSize));
}

TEST(Thread, EachWorkerHasItsOwnMessageQueue)
{
    const auto worker = [](void* parameter) -> DWORD {
        *static_cast<int*>(parameter) = GetMessageQueueFd();
        // With window 0 the message goes to the calling thread's own queue. The worker ends
        // without taking it, so a queue carried over to the next worker would still hold it.
        PostMessage(0, WM_USER, 0, 0);  // left behind on purpose
        return 0;
    };
    int firstFd = -1;
    const HANDLE first = CreateThread(nullptr, 0, worker, &firstFd, 0, nullptr);
    WaitForSingleObject(first, kSafetyTimeoutMs);

    const auto peeker = [](void* parameter) -> DWORD {
        MSG msg;
        *static_cast<BOOL*>(parameter) = PeekMessage(&msg, 0, 0, 0, PM_REMOVE);
        return 0;
    };
    // Starts with the failing answer, so a peeker that never ran cannot pass.
    BOOL found = TRUE;
    const HANDLE second = CreateThread(nullptr, 0, peeker, &found, 0, nullptr);
    WaitForSingleObject(second, kSafetyTimeoutMs);
    EXPECT_GE(firstFd, 0);
    EXPECT_FALSE(found) << "a new worker starts with an empty queue";
}

}
}

}  // namespace pondmark
