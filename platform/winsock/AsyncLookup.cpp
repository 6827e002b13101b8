// WSAAsyncGetHostByName and WSACancelAsyncRequest.
//
// Each lookup resolves on a thread of its own and hands its result to the window's thread
// through an eventfd watched from that thread's queue; the caller's buffer is written there,
// just before the completion is posted, and never once the lookup is cancelled. The worker
// touches nothing but its own task, which it holds, so a lookup that outlives WSACleanup, or
// the process's static objects at exit, reaches no freed memory.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/AsyncLookup_p.h"
#include "platform/winsock/HostEntry_p.h"
#include "platform/winsock/HostLookup_p.h"
#include "platform/winsock/LookupTestHooks_p.h"
#include "platform/winsock/Startup_p.h"

#include "platform/win32/FdWatch.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include "platform/posix/EventFd.h"
#include "platform/posix/HandleTable.h"
#include "platform/posix/UniqueFd.h"

#include <sys/epoll.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pondmark {

namespace winsock {

namespace {

enum class TaskState { Running, Resolved, Posted, Cancelled };

struct Task {
    HANDLE handle { 0 };
    win32::HWND window { 0 };
    win32::UINT message { 0 };
    char* buffer { nullptr };
    std::size_t length { 0 };
    posix::UniqueFd ready;  // readable once the worker has a result

    std::mutex mutex;
    TaskState state { TaskState::Running };  // guarded by mutex
    detail::LookupResult result;             // guarded by mutex
    std::unique_ptr<win32::FdWatch> watch;   // guarded by mutex; destroyed unlocked
};

constexpr HANDLE kFirstTask = 1;

struct Registry {
    std::mutex mutex;
    posix::HandleTable<HANDLE, std::shared_ptr<Task>> tasks { kFirstTask };
};

// Never destroyed: a lookup's callback may still reach it while the process exits.
Registry& TheRegistry()
{
    static Registry* const registry = new Registry;
    return *registry;
}

// Under the registry's lock. Completed lookups whose window has gone can no longer be
// cancelled usefully; they are let go here so that the table does not grow with them.
void ForgetDeliveredLocked(Registry& registry)
{
    registry.tasks.RemoveIf([](HANDLE, const std::shared_ptr<Task>& task) {
        const std::lock_guard lock(task->mutex);
        return task->state == TaskState::Posted && !win32::IsWindow(task->window);
    });
}

HANDLE RegisterLocked(Registry& registry, const std::shared_ptr<Task>& task)
{
    const auto handle = registry.tasks.AddWith([&task](HANDLE given) {
        task->handle = given;
        return task;
    });
    return handle.value_or(0);
}

// On the window's thread: the worker has a result. Writes the buffer and posts the completion.
void Complete(Task& task) noexcept
{
    posix::DrainEventFd(task.ready.Get());
    std::unique_ptr<win32::FdWatch> watch;
    {
        const std::lock_guard lock(task.mutex);
        if (task.state != TaskState::Resolved)
            return;
        int error = task.result.error;
        // The length the whole entry needs, told when it was cut or did not fit at all, so that a
        // caller who wants it whole can ask again with a buffer that large.
        int wholeLength = 0;
        if (error == 0) {
            if (const auto whole = detail::HostEntrySize(task.result.host); whole > task.length)
                wholeLength = whole > 0xFFFF ? 0xFFFF : static_cast<int>(whole);
            if (!detail::WriteHostEntry(task.result.host, task.buffer, task.length))
                error = WSAENOBUFS;
        }
        task.result = {};
        task.state = TaskState::Posted;
        win32::PostMessage(task.window, task.message, static_cast<win32::WPARAM>(task.handle),
                           WSAMAKEASYNCREPLY(wholeLength, error));
        watch = std::move(task.watch);
    }
    // Its own callback may destroy the watch.
    watch.reset();
}

// Returns the Winsock answer of the cancel: 0, or WSAEALREADY when the completion has already
// been taken from the queue.
int Cancel(Task& task) noexcept
{
    std::unique_ptr<win32::FdWatch> watch;
    int answer = 0;
    {
        const std::lock_guard lock(task.mutex);
        const auto previous = std::exchange(task.state, TaskState::Cancelled);
        if (previous == TaskState::Posted
            && win32::RemovePostedMessages(task.window, task.message, static_cast<win32::WPARAM>(task.handle)) == 0)
            answer = WSAEALREADY;
        task.result = {};
        watch = std::move(task.watch);
    }
    watch.reset();
    return answer;
}

void Resolve(Task& task, const std::string& name, const detail::LookupResolver& resolver) noexcept
{
    detail::LookupResult result;
    try {
        result = resolver(name);
    } catch (const std::exception&) {
        result = { WSAENOBUFS, {} };
    }
    const std::lock_guard lock(task.mutex);
    if (task.state != TaskState::Running)
        return;
    task.result = std::move(result);
    task.state = TaskState::Resolved;
    posix::SignalEventFd(task.ready.Get());
}

}

HANDLE WSAAsyncGetHostByName(win32::HWND window, win32::UINT message, const char* name, char* buffer, int length)
{
    if (!detail::RequireStarted())
        return 0;
    if (name == nullptr || buffer == nullptr) {
        detail::Fail(WSAEFAULT);
        return 0;
    }
    // The result is handed over on the window's thread, so there has to be a window.
    if (!win32::IsWindow(window)) {
        detail::Fail(WSAEINVAL);
        return 0;
    }

    auto task = std::make_shared<Task>();
    task->window = window;
    task->message = message;
    task->buffer = buffer;
    task->length = length > 0 ? static_cast<std::size_t>(length) : 0;
    task->ready = posix::CreateEventFd();
    if (!task->ready.Valid()) {
        detail::FailWithErrno(errno);
        return 0;
    }

    auto& registry = TheRegistry();
    std::unique_lock registryLock(registry.mutex);
    ForgetDeliveredLocked(registry);
    const HANDLE handle = RegisterLocked(registry, task);
    if (handle == 0) {
        detail::Fail(WSAENOBUFS);
        return 0;
    }
    {
        const std::lock_guard lock(task->mutex);
        Task* const raw = task.get();  // the watch lives inside the task and goes first
        task->watch = win32::FdWatch::Create(window, task->ready.Get(), EPOLLIN, [raw](std::uint32_t) { Complete(*raw); });
    }
    if (!task->watch) {
        registry.tasks.Remove(handle);
        detail::Fail(WSAEINVAL);
        return 0;
    }
    registryLock.unlock();

    detail::LookupWorkerStarting();
    try {
        std::thread([task, name = std::string(name), resolver = detail::CurrentLookupResolver()]() mutable noexcept {
            Resolve(*task, name, resolver);
            task.reset();
            resolver = nullptr;
            detail::LookupWorkerFinished();
        }).detach();
    } catch (const std::exception&) {
        detail::LookupWorkerFinished();
        {
            const std::lock_guard lock(registry.mutex);
            registry.tasks.Remove(handle);
        }
        static_cast<void>(Cancel(*task));
        detail::Fail(WSAENOBUFS);
        return 0;
    }
    return handle;
}

int WSACancelAsyncRequest(HANDLE handle)
{
    if (!detail::RequireStarted())
        return SOCKET_ERROR;
    std::shared_ptr<Task> task;
    {
        auto& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        auto found = registry.tasks.Remove(handle);
        if (!found)
            return detail::Fail(WSAEINVAL);
        task = std::move(*found);
    }
    if (const int answer = Cancel(*task); answer != 0)
        return detail::Fail(answer);
    return 0;
}

namespace detail {

void CancelAllLookups()
{
    std::vector<std::shared_ptr<Task>> tasks;
    {
        auto& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        tasks = registry.tasks.TakeAll();
    }
    for (const auto& task : tasks)
        static_cast<void>(Cancel(*task));
}

std::size_t LookupsKept()
{
    auto& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    ForgetDeliveredLocked(registry);
    return registry.tasks.Size();
}

}

}

}  // namespace pondmark
