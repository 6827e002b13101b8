#include "platform/winsock/WritableWaitHook_p.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace pondmark {

namespace winsock::detail {

namespace {

struct Hook {
    std::mutex mutex;
    std::atomic<bool> set { false };  // spares the send pump the lock while no test watches
    WritableWaitObserver observer;    // guarded by mutex
};

// Never destroyed: a send worker may still wait while the process exits.
Hook& TheHook()
{
    static Hook* const hook = new Hook;
    return *hook;
}

}

void SetWritableWaitObserverForTesting(WritableWaitObserver observer)
{
    auto& hook = TheHook();
    const std::lock_guard lock(hook.mutex);
    hook.set.store(static_cast<bool>(observer));
    hook.observer = std::move(observer);
}

void ReportWritableWaitStep(SOCKET socket, WritableWaitStep step) noexcept
{
    auto& hook = TheHook();
    if (!hook.set.load())
        return;
    try {
        const std::lock_guard lock(hook.mutex);
        if (hook.observer)
            hook.observer(socket, step);
    } catch (const std::exception&) {
        // A test's observer that fails changes nothing for the wait.
    }
}

}

}  // namespace pondmark
