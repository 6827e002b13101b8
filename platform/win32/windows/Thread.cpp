#include "platform/win32/Thread.h"

#include "platform/win32/windows/SystemHeaders_p.h"
#include "platform/win32/windows/ThreadStop_p.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

// Workers on the system's own threads, one for each CreateThread: a thread's message queue and
// windows are the system's, and belong to one thread for its whole life, so an OS thread is not
// handed on to the next worker. What the layer adds is its promise about stopping: a suspended
// worker that is terminated never runs, and a running one is asked to stop and ends at its next
// ThreadStopRequested() check. The system's TerminateThread, which kills a thread wherever it
// is (holding a lock, say), is never called.

namespace pondmark {

namespace win32 {

namespace {

enum class Phase { Suspended, Running, Cancelled, Ended };

struct Worker {
    HANDLE handle { 0 };
    ::HANDLE system { nullptr };
    LPTHREAD_START_ROUTINE start { nullptr };
    void* parameter { nullptr };
    std::atomic<Phase> phase { Phase::Suspended };
    std::atomic<bool> stopRequested { false };
    std::atomic<DWORD> exitCode { STILL_ACTIVE };
    std::atomic<DWORD> terminateCode { 0 };
    std::mutex wakeMutex;
    std::function<void()> wake;

    ~Worker()
    {
        if (system != nullptr)
            (void)::CloseHandle(system);
    }
};

// The layer's handles, counted upwards and not reused until the count wraps; an ended worker's
// record stays (for its exit code) until CloseHandle or until 1024 newer workers have ended.
struct WorkerTable {
    static constexpr std::size_t kEndedKept = 1024;
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<Worker>> workers;
    std::deque<HANDLE> ended;
    HANDLE last { 0 };
};

WorkerTable& Workers()
{
    // Never destroyed: a worker that is still running while the process ends (a send pump
    // waiting for its peer) notes its end in it.
    static WorkerTable& table = *new WorkerTable;
    return table;
}

std::shared_ptr<Worker> Find(HANDLE thread)
{
    auto& table = Workers();
    std::lock_guard lock(table.mutex);
    const auto found = table.workers.find(thread);
    return found == table.workers.end() ? nullptr : found->second;
}

// The worker that the calling thread runs, kept alive by WorkerMain for the thread's whole
// run. A plain pointer: a thread_local object with a destructor is not sound here
// (ThreadOwned_p.h).
thread_local Worker* t_worker = nullptr;

void NoteEnded(const std::shared_ptr<Worker>& worker)
{
    std::shared_ptr<Worker> forgotten;  // released after the lock
    auto& table = Workers();
    std::lock_guard lock(table.mutex);
    if (!table.workers.contains(worker->handle))
        return;  // closed already
    table.ended.push_back(worker->handle);
    while (table.ended.size() > WorkerTable::kEndedKept) {
        const auto found = table.workers.find(table.ended.front());
        table.ended.pop_front();
        if (found != table.workers.end()) {
            forgotten = std::move(found->second);
            table.workers.erase(found);
        }
    }
}

// A worker that has been let go is running from then on, though its system thread may not have
// begun yet: TerminateThread then asks it to stop, and its procedure still runs and sees the
// request at its first check, as a running worker's does. Only a worker terminated while still
// suspended never runs.
void MarkRunning(Worker& worker) noexcept
{
    Phase expected = Phase::Suspended;
    (void)worker.phase.compare_exchange_strong(expected, Phase::Running);
}

::DWORD WINAPI WorkerMain(void* parameter)
{
    std::unique_ptr<std::shared_ptr<Worker>> owned(static_cast<std::shared_ptr<Worker>*>(parameter));
    const std::shared_ptr<Worker> worker = *owned;
    t_worker = worker.get();
    DWORD code = 0;
    // Running already: CreateThread or ResumeThread said so before the system let it go.
    if (worker->phase.load() == Phase::Running) {
        // No exception may leave a thread procedure; one that does would end the process.
        code = worker->start(worker->parameter);
        if (worker->stopRequested.load())
            code = worker->terminateCode.load();
        worker->exitCode.store(code);
        worker->phase.store(Phase::Ended);
    } else {
        code = worker->terminateCode.load();  // terminated before it ever ran
    }
    NoteEnded(worker);
    t_worker = nullptr;
    return code;
}

}

namespace detail {

bool SetStopWaker(std::function<void()> wake)
{
    Worker* const worker = t_worker;
    if (!worker)
        return false;
    {
        std::lock_guard lock(worker->wakeMutex);
        worker->wake = std::move(wake);
        if (!worker->stopRequested.load() || !worker->wake)
            return true;
    }
    // Asked already: the wait must not begin to sleep.
    std::function<void()> now;
    {
        std::lock_guard lock(worker->wakeMutex);
        now = worker->wake;
    }
    if (now)
        now();
    return true;
}

}

namespace {

HANDLE StartWorker(LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags, DWORD* threadId);

}

HANDLE CreateThread(const void* security, std::size_t /*stackSize*/, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId) noexcept
{
    if (security != nullptr || start == nullptr || (flags & ~static_cast<DWORD>(CREATE_SUSPENDED)) != 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        return StartWorker(start, parameter, flags, threadId);
    } catch (...) {
        // No memory for the worker's record: nothing was started.
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetLastError() noexcept
{
    // The thread's own last error is the system's, which the calls above set.
    return ::GetLastError();
}

void SetLastError(DWORD error) noexcept
{
    ::SetLastError(error);
}

namespace {

HANDLE StartWorker(LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags, DWORD* threadId)
{
    auto worker = std::make_shared<Worker>();
    worker->start = start;
    worker->parameter = parameter;
    auto& table = Workers();
    {
        std::lock_guard lock(table.mutex);
        do {
            table.last = table.last == 0x7FFFFFFF ? 1 : table.last + 1;
        } while (table.workers.contains(table.last));
        worker->handle = table.last;
        table.workers.emplace(worker->handle, worker);
    }
    std::unique_ptr<std::shared_ptr<Worker>> handOver;
    try {
        handOver = std::make_unique<std::shared_ptr<Worker>>(worker);
    } catch (...) {
        std::lock_guard lock(table.mutex);
        table.workers.erase(worker->handle);
        throw;
    }
    ::DWORD id = 0;
    // Always made suspended, so that the record is complete before the thread looks at it.
    // The stack is the layer's size for every worker (Thread.h), reserved, not committed.
    worker->system = ::CreateThread(nullptr, kWorkerStackSize, &WorkerMain, handOver.get(),
                                    CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    if (worker->system == nullptr) {
        const DWORD error = ::GetLastError();
        std::lock_guard lock(table.mutex);
        table.workers.erase(worker->handle);
        ::SetLastError(error == ERROR_NOT_ENOUGH_MEMORY || error == 0 ? ERROR_NOT_ENOUGH_MEMORY : error);
        return 0;
    }
    (void)handOver.release();  // the thread owns it now
    if (threadId != nullptr)
        *threadId = id;
    if ((flags & CREATE_SUSPENDED) == 0) {
        MarkRunning(*worker);
        (void)::ResumeThread(worker->system);
    }
    return worker->handle;
}

}

DWORD ResumeThread(HANDLE thread) noexcept
{
    const auto worker = Find(thread);
    if (!worker) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    MarkRunning(*worker);
    return ::ResumeThread(worker->system);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) noexcept
{
    const auto worker = Find(thread);
    if (!worker || exitCode == nullptr) {
        ::SetLastError(worker ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    switch (worker->phase.load()) {
    case Phase::Cancelled:
        *exitCode = worker->terminateCode.load();
        break;
    case Phase::Ended:
        *exitCode = worker->exitCode.load();
        break;
    default:
        *exitCode = STILL_ACTIVE;
    }
    return TRUE;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) noexcept
{
    const auto worker = Find(thread);
    if (!worker) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Phase expected = Phase::Suspended;
    worker->terminateCode.store(exitCode);
    if (worker->phase.compare_exchange_strong(expected, Phase::Cancelled)) {
        // It never runs: let the system thread end, which it does at once.
        while (::ResumeThread(worker->system) > 1) {
        }
        return TRUE;
    }
    if (expected == Phase::Running) {
        worker->stopRequested.store(true);
        try {
            std::function<void()> wake;
            {
                std::lock_guard lock(worker->wakeMutex);
                wake = worker->wake;
            }
            if (wake)
                wake();
        } catch (...) {
            // The waker could not be copied: the worker still stops at its next check.
        }
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds) noexcept
{
    const auto worker = Find(thread);
    if (!worker || (t_worker && t_worker->handle == thread)) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const DWORD result = ::WaitForSingleObject(worker->system, milliseconds);
    return result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT ? result : WAIT_FAILED;
}

BOOL CloseHandle(HANDLE thread) noexcept
{
    std::shared_ptr<Worker> closed;
    auto& table = Workers();
    std::lock_guard lock(table.mutex);
    const auto found = table.workers.find(thread);
    if (found == table.workers.end()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    closed = std::move(found->second);
    table.workers.erase(found);
    return TRUE;
}

bool ThreadStopRequested() noexcept
{
    return t_worker && t_worker->stopRequested.load(std::memory_order_relaxed);
}

DWORD GetCurrentThreadId() noexcept
{
    return ::GetCurrentThreadId();
}

HANDLE GetCurrentThreadHandle() noexcept
{
    return t_worker ? t_worker->handle : 0;
}

}

}  // namespace pondmark
