#include "platform/win32/Thread.h"

#include "platform/win32/ParkSpin_p.h"
#include "platform/win32/ThreadParkHooks_p.h"
#include "platform/win32/ThreadQueue_p.h"

#include "platform/posix/EventFd.h"
#include "platform/posix/Futex.h"
#include "platform/posix/HandleTable.h"
#include "platform/posix/UniqueFd.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace pondmark {

namespace win32 {

namespace {

// Ended workers keep their record (and so their exit code) until CloseHandle or until this
// many newer workers have ended; their thread and descriptor go back to the pool at once.
constexpr std::size_t kEndedRecordsKept = 1024;
// Parked threads beyond this many end instead of waiting for a job.
constexpr std::size_t kParkedThreadsKept = 32;
// Thread handles live in their own range, apart from window and socket handles.
constexpr HANDLE kFirstHandle = 0x00400000;

std::atomic<DWORD> g_lastThreadId { 0 };
thread_local DWORD t_threadId = 0;
thread_local DWORD t_lastError = 0;

// Sets the calling thread's last error and gives the call's failure value.
template<typename Result>
[[nodiscard]] Result Fail(DWORD error, Result failure) noexcept
{
    t_lastError = error;
    return failure;
}

[[nodiscard]] DWORD NewThreadId() noexcept
{
    DWORD id = 0;
    do {
        id = g_lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (id == 0);
    return id;
}

enum class WorkerState { Suspended, Running, Ended };

struct Worker {
    HANDLE handle { 0 };
    DWORD threadId { 0 };
    LPTHREAD_START_ROUTINE start { nullptr };
    void* parameter { nullptr };
    // The fields below are guarded by the table's lock.
    WorkerState state { WorkerState::Suspended };
    DWORD exitCode { STILL_ACTIVE };
    std::optional<DWORD> terminateCode;
    int stopFd { -1 };
    // A stop was written to stopFd, which must be read back before the descriptor serves the
    // pool thread's next worker.
    bool stopSignalled { false };
    bool closed { false };
    // Read by the worker itself without the lock.
    std::atomic<bool> stopRequested { false };
};

// An OS thread of the pool, with its stop descriptor, reused by one worker after another.
// Shared between the thread and whoever wakes it: the waker lets go of the table's lock
// before it wakes the thread, and by then the thread may have run the job and left the pool.
struct PooledThread {
    // A parked thread waits on this word outside the table's lock, not on a condition
    // variable: woken from one, it would take the lock back marked as contended, so that
    // letting go of it again cost a system call on every job. It spins on the word for a
    // moment first when its recent wakes came that soon (ParkSpin); a wake that finds it
    // spinning needs no system call on either side.
    enum WakeState : std::uint32_t { kAwake, kSpinning, kSleeping, kWoken };
    // A new thread tells its maker whether it can run jobs at all (PrepareNewThread).
    enum StartState : std::uint32_t { kStarting, kReady, kFailed };

    posix::UniqueFd stopFd;
    std::atomic<std::uint32_t> wakeState { kAwake };
    std::atomic<std::uint32_t> startState { kStarting };
    // When the last wake came (ParkTime), by the waker's clock rather than by the time the
    // thread got going again, which for a sleeping thread adds the system's wake-up latency.
    // Stored before the wake that publishes it.
    std::atomic<std::int64_t> wokenAt { 0 };
    // The thread's own, read and updated only by it as it parks.
    detail::ParkSpin spin { detail::SeveralProcessors() };
    std::shared_ptr<Worker> job;
    // Joined at exit while parked; a thread that leaves the pool earlier detaches itself.
    pthread_t thread {};
};
using PooledThreadRef = std::shared_ptr<PooledThread>;

// A plain pointer, kept alive by the pool thread's own reference to the job while it runs: a
// thread_local with a destructor is registered with the C library on the thread's first use,
// and that registration ends the process when it finds no memory (see PrepareNewThread).
thread_local Worker* t_currentWorker = nullptr;

class ThreadTable;
ThreadTable& Threads();

class ThreadTable {
public:
    // 0 when every handle is in use. May throw std::bad_alloc.
    [[nodiscard]] HANDLE Add(const std::shared_ptr<Worker>& worker)
    {
        const std::lock_guard lock(m_mutex);
        const auto handle = m_workers.AddWith([&worker](HANDLE given) {
            worker->handle = given;
            return worker;
        });
        return handle.value_or(0);
    }

    void Remove(HANDLE handle) noexcept
    {
        const std::lock_guard lock(m_mutex);
        m_workers.Remove(handle);
    }

    // Returns the previous suspend count, or -1 with the last error set.
    [[nodiscard]] DWORD Resume(HANDLE handle) noexcept
    {
        PooledThreadRef woken;
        {
            const std::lock_guard lock(m_mutex);
            const auto worker = FindLocked(handle);
            if (!worker)
                return Fail(ERROR_INVALID_HANDLE, static_cast<DWORD>(-1));
            if (worker->state != WorkerState::Suspended)
                return 0;
            if (const DWORD error = StartLocked(worker, woken); error != 0)
                return Fail(error, static_cast<DWORD>(-1));
        }
        Wake(woken);
        return 1;
    }

    [[nodiscard]] bool ExitCode(HANDLE handle, DWORD& exitCode) noexcept
    {
        const std::lock_guard lock(m_mutex);
        const auto worker = FindLocked(handle);
        if (!worker)
            return false;
        exitCode = worker->exitCode;
        return true;
    }

    [[nodiscard]] bool Terminate(HANDLE handle, DWORD exitCode) noexcept
    {
        const std::lock_guard lock(m_mutex);
        const auto worker = FindLocked(handle);
        if (!worker)
            return false;
        switch (worker->state) {
        case WorkerState::Suspended:
            // It never ran, so it can simply never run.
            EndLocked(*worker, exitCode);
            break;
        case WorkerState::Running:
            if (!worker->terminateCode)
                worker->terminateCode = exitCode;
            worker->stopRequested.store(true, std::memory_order_release);
            if (worker->stopFd >= 0 && !worker->stopSignalled) {
                posix::SignalEventFd(worker->stopFd);
                worker->stopSignalled = true;
            }
            break;
        case WorkerState::Ended:
            break;
        }
        return true;
    }

    [[nodiscard]] DWORD Wait(HANDLE handle, DWORD milliseconds) noexcept
    {
        std::unique_lock lock(m_mutex);
        const auto worker = FindLocked(handle);
        if (!worker || worker.get() == t_currentWorker)
            return WAIT_FAILED;
        const auto ended = [&] { return worker->state == WorkerState::Ended; };
        if (milliseconds == INFINITE) {
            m_ended.wait(lock, ended);
            return WAIT_OBJECT_0;
        }
        return m_ended.wait_for(lock, std::chrono::milliseconds(milliseconds), ended) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    [[nodiscard]] bool Close(HANDLE handle) noexcept
    {
        const std::lock_guard lock(m_mutex);
        const auto worker = m_workers.Remove(handle);
        if (!worker)
            return false;
        (*worker)->closed = true;
        return true;
    }

    // Starts a worker that CreateThread made without CREATE_SUSPENDED; 0, or the error.
    [[nodiscard]] DWORD StartNew(const std::shared_ptr<Worker>& worker) noexcept
    {
        PooledThreadRef woken;
        {
            const std::lock_guard lock(m_mutex);
            if (const DWORD error = StartLocked(worker, woken); error != 0)
                return error;
        }
        Wake(woken);
        return 0;
    }

private:
    [[nodiscard]] std::shared_ptr<Worker> FindLocked(HANDLE handle) const
    {
        const auto* const found = m_workers.Find(handle);
        return found == nullptr ? nullptr : *found;
    }

    // Hands the worker to a parked thread, which `woken` receives for the caller to wake once
    // it has let go of the lock (woken at once, the thread would only block on the lock), or
    // to a new thread when none is parked. 0, or the error that kept it from starting; the
    // worker then stays suspended, untouched.
    [[nodiscard]] DWORD StartLocked(const std::shared_ptr<Worker>& worker, PooledThreadRef& woken) noexcept
    {
        if (!m_parked.empty()) {
            woken = std::move(m_parked.back());
            m_parked.pop_back();
            HandOverLocked(worker, *woken);
            return 0;
        }
        // The new thread's own reference to its record, handed to it through pthread_create.
        std::unique_ptr<PooledThreadRef> handOver;
        try {
            handOver = std::make_unique<PooledThreadRef>(std::make_shared<PooledThread>());
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        // The maker's own reference: once created, the thread moves its one away.
        const PooledThreadRef kept = *handOver;
        PooledThread& fresh = *kept;
        fresh.stopFd = posix::CreateEventFd();
        if (!fresh.stopFd.Valid())
            return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_TOO_MANY_OPEN_FILES;
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        (void)pthread_attr_setstacksize(&attributes, kWorkerStackSize);
        HandOverLocked(worker, fresh);
        // The new thread looks at `thread` only under the table's lock, which the caller holds
        // until it is set.
        const int created = pthread_create(&fresh.thread, &attributes, &ThreadTable::Start, handOver.get());
        (void)pthread_attr_destroy(&attributes);
        if (created != 0) {
            // Out of threads (a limit on them, or no memory for a stack): the worker waits.
            fresh.job.reset();
            worker->state = WorkerState::Suspended;
            worker->stopFd = -1;
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        (void)handOver.release();  // the new thread's now
        // The new thread says at once whether it can run jobs; it takes no lock to say so.
        std::uint32_t started = PooledThread::kStarting;
        while ((started = kept->startState.load(std::memory_order_acquire)) == PooledThread::kStarting)
            posix::FutexWait(kept->startState, PooledThread::kStarting);
        if (started == PooledThread::kFailed) {
            (void)pthread_join(kept->thread, nullptr);
            kept->job.reset();
            worker->state = WorkerState::Suspended;
            worker->stopFd = -1;
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        return 0;
    }

    // A new pool thread's start routine.
    static void* Start(void* handOver) noexcept
    {
        std::unique_ptr<PooledThreadRef> self(static_cast<PooledThreadRef*>(handOver));
        PooledThread& thread = **self;
        const bool ready = PrepareNewThread();
        thread.startState.store(ready ? PooledThread::kReady : PooledThread::kFailed, std::memory_order_release);
        posix::FutexWakeOne(thread.startState);
        if (ready)
            Threads().Run(std::move(*self));
        return nullptr;
    }

    // A thread's first allocation makes its malloc arena, which needs address space of its
    // own; short of it, the allocation may fail. Then the first thread_local with a destructor
    // that the thread makes cannot be registered with the C library, which ends the process
    // ("failed to register TLS destructor"). So the thread tries an allocation first, and
    // makes the one such thread_local that every worker's end touches, its message queue's
    // holder, while a failure can still be told: the worker then stays suspended, and its
    // resume fails as when no thread could be made.
    static bool PrepareNewThread() noexcept
    {
        void* const probe = std::malloc(4096);
        if (probe == nullptr)
            return false;
        std::free(probe);
        detail::ReleaseCurrentQueue();  // nothing to release yet: it makes the holder
        return true;
    }

    static void HandOverLocked(const std::shared_ptr<Worker>& worker, PooledThread& thread)
    {
        worker->state = WorkerState::Running;
        worker->stopFd = thread.stopFd.Get();
        thread.job = worker;
    }

    // Called once for each time the thread parked: after a hand-over, or at exit.
    static void Wake(const PooledThreadRef& thread) noexcept
    {
        if (!thread)
            return;
        if (detail::SeveralProcessors())
            thread->wokenAt.store(detail::ParkTime().count(), std::memory_order_relaxed);
        if (thread->wakeState.exchange(PooledThread::kWoken, std::memory_order_release) == PooledThread::kSleeping) {
            detail::CountFutexCall(detail::FutexCall::Wake);
            posix::FutexWakeOne(thread->wakeState);
        }
    }

    // Parks the calling pool thread, which has put itself among the parked ones, until Wake;
    // it lets go of the lock. It says how it waits before it does, so a waker, who finds it
    // only under the lock, either wakes it or finds it awake.
    static void ParkUnlocked(PooledThread& self, std::unique_lock<std::mutex>& lock) noexcept
    {
        const auto budget = self.spin.Budget();
        const bool measured = detail::SeveralProcessors();
        const auto parkedAt = measured ? detail::ParkTime() : std::chrono::nanoseconds::zero();
        const bool spins = budget > std::chrono::nanoseconds::zero();
        self.wakeState.store(spins ? PooledThread::kSpinning : PooledThread::kSleeping, std::memory_order_relaxed);
        lock.unlock();
        if (!spins || !SpinForWake(self, parkedAt + budget))
            SleepForWake(self);
        if (measured)
            self.spin.Woken(std::chrono::nanoseconds(self.wokenAt.load(std::memory_order_relaxed)) - parkedAt);
    }

    // True when the wake came before `deadline` (ParkTime); false once the thread has said it
    // sleeps instead, which a wake still under way then sees.
    static bool SpinForWake(PooledThread& self, std::chrono::nanoseconds deadline) noexcept
    {
        // The clock costs about as much as a few pauses: it is read between rounds of them.
        constexpr int kPausesPerLook = 8;
        detail::ReportParkStep(detail::ParkStep::Spins);
        for (;;) {
            for (int pause = 0; pause < kPausesPerLook; ++pause) {
                if (self.wakeState.load(std::memory_order_acquire) == PooledThread::kWoken)
                    return true;
                detail::PauseProcessor();
            }
            if (detail::ParkTime() >= deadline)
                break;
        }
        std::uint32_t spinning = PooledThread::kSpinning;
        return !self.wakeState.compare_exchange_strong(spinning, PooledThread::kSleeping, std::memory_order_acquire,
                                                       std::memory_order_acquire);
    }

    static void SleepForWake(PooledThread& self) noexcept
    {
        detail::ReportParkStep(detail::ParkStep::Sleeps);
        while (self.wakeState.load(std::memory_order_acquire) == PooledThread::kSleeping) {
            detail::CountFutexCall(detail::FutexCall::Wait);
            posix::FutexWait(self.wakeState, PooledThread::kSleeping);
        }
    }

    void EndLocked(Worker& worker, DWORD exitCode) noexcept
    {
        // A stop written for this worker must not reach the pool thread's next one. Most
        // workers are never asked to stop, so the descriptor is read only when one was.
        if (worker.stopSignalled) {
            posix::DrainEventFd(worker.stopFd);
            worker.stopSignalled = false;
        }
        worker.state = WorkerState::Ended;
        worker.exitCode = exitCode;
        worker.stopFd = -1;
        if (!worker.closed && !RememberEndedLocked(worker.handle)) {
            // With no memory to keep it in order, the record goes at once: the worker has
            // ended, which is all that a missing thread tells.
            m_workers.Remove(worker.handle);
        } else if (!worker.closed) {
            while (m_endedOrder.size() > kEndedRecordsKept) {
                const auto oldest = m_endedOrder.front();
                m_endedOrder.pop_front();
                const auto* const found = m_workers.Find(oldest);
                if (found != nullptr && (*found)->state == WorkerState::Ended)
                    m_workers.Remove(oldest);
            }
        }
        m_ended.notify_all();
    }

    [[nodiscard]] bool RememberEndedLocked(HANDLE handle) noexcept
    {
        try {
            m_endedOrder.push_back(handle);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // The loop of one pool thread: run a job, end it, park, take the next one. A job is handed
    // over under the lock before the thread's start or the wake that publishes it, so the
    // thread takes it without the lock: just woken by a waker who has just let go of the lock,
    // it would often find it taken again, and both would pay system calls for it.
    void Run(PooledThreadRef self) noexcept
    {
        for (;;) {
            auto job = std::move(self->job);
            if (!job)
                return;  // woken because the process is ending: JoinParkedThreads joins and frees it

            const auto returned = RunJob(job);

            std::unique_lock lock(m_mutex);
            EndLocked(*job, job->terminateCode.value_or(returned));
            job.reset();
            if (m_exiting || m_parked.size() >= kParkedThreadsKept || !ParkLocked(self)) {
                // Not parked, so nobody joins it: the thread lets go of itself.
                (void)pthread_detach(self->thread);
                return;
            }
            ParkUnlocked(*self, lock);
        }
    }

    [[nodiscard]] bool ParkLocked(const PooledThreadRef& self) noexcept
    {
        try {
            m_parked.push_back(self);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

public:
    // At exit the parked threads end and are joined, so that none is left running into the
    // process's end (memory checkers would count their stacks as lost). Threads still busy
    // with a job are left alone: their job may never end.
    void JoinParkedThreads() noexcept
    {
        std::vector<PooledThreadRef> parked;
        {
            const std::lock_guard lock(m_mutex);
            m_exiting = true;
            parked.swap(m_parked);
        }
        for (const auto& thread : parked)
            Wake(thread);
        for (const auto& thread : parked)
            (void)pthread_join(thread->thread, nullptr);
    }

private:

    // Runs one worker on this pool thread as a thread of its own: its own thread id, and its
    // own message queue and windows, which go when it ends.
    static DWORD RunJob(const std::shared_ptr<Worker>& job) noexcept
    {
        t_threadId = job->threadId;
        t_currentWorker = job.get();
        const auto returned = job->start(job->parameter);
        detail::ReleaseCurrentQueue();
        t_currentWorker = nullptr;
        t_threadId = 0;
        return returned;
    }

    std::mutex m_mutex;
    // Signalled whenever a worker ends.
    std::condition_variable m_ended;
    posix::HandleTable<HANDLE, std::shared_ptr<Worker>> m_workers { kFirstHandle };
    std::deque<HANDLE> m_endedOrder;
    std::vector<PooledThreadRef> m_parked;
    bool m_exiting { false };
};

// Lives as long as the process: parked threads wait on it until the very end.
ThreadTable& Threads()
{
    static auto* const table = [] {
        auto* created = new ThreadTable;
        std::atexit([] { Threads().JoinParkedThreads(); });
        return created;
    }();
    return *table;
}

}

HANDLE CreateThread(const void* security, std::size_t /*stackSize*/, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId) noexcept
{
    if (security != nullptr || start == nullptr || (flags & ~CREATE_SUSPENDED) != 0)
        return Fail(ERROR_INVALID_PARAMETER, HANDLE { 0 });
    std::shared_ptr<Worker> worker;
    HANDLE handle = 0;
    auto& threads = Threads();
    try {
        worker = std::make_shared<Worker>();
        worker->threadId = NewThreadId();
        worker->start = start;
        worker->parameter = parameter;
        handle = threads.Add(worker);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE { 0 });
    }
    if (handle == 0)
        return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE { 0 });
    if ((flags & CREATE_SUSPENDED) == 0) {
        if (const DWORD error = threads.StartNew(worker); error != 0) {
            threads.Remove(handle);
            return Fail(error, HANDLE { 0 });
        }
    }
    if (threadId != nullptr)
        *threadId = worker->threadId;
    return handle;
}

DWORD ResumeThread(HANDLE thread) noexcept
{
    return Threads().Resume(thread);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) noexcept
{
    if (exitCode == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return Threads().ExitCode(thread, *exitCode) ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) noexcept
{
    return Threads().Terminate(thread, exitCode) ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}

DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds) noexcept
{
    const DWORD result = Threads().Wait(thread, milliseconds);
    return result == WAIT_FAILED ? Fail(ERROR_INVALID_HANDLE, result) : result;
}

BOOL CloseHandle(HANDLE thread) noexcept
{
    return Threads().Close(thread) ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}

DWORD GetLastError() noexcept
{
    return t_lastError;
}

void SetLastError(DWORD error) noexcept
{
    t_lastError = error;
}

bool ThreadStopRequested() noexcept
{
    return t_currentWorker && t_currentWorker->stopRequested.load(std::memory_order_acquire);
}

DWORD GetCurrentThreadId() noexcept
{
    if (t_threadId == 0)
        t_threadId = NewThreadId();
    return t_threadId;
}

HANDLE GetCurrentThreadHandle() noexcept
{
    return t_currentWorker ? t_currentWorker->handle : 0;
}

int GetThreadStopFd() noexcept
{
    // The descriptor is the pool thread's; it stays this worker's until the worker ends.
    if (!t_currentWorker)
        return -1;
    return t_currentWorker->stopFd;
}

}

}  // namespace pondmark
