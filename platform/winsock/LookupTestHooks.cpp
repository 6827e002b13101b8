/*
 * Holds the replaceable resolver and the count of running lookup workers behind one mutex.
 * WSAAsyncGetHostByName raises the count before creating a thread and lowers it itself if that
 * throws, so a failed start leaves no waiter stuck.
 */
#include "platform/winsock/LookupTestHooks_p.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace pondmark {

namespace winsock::detail {

namespace {

struct Hooks {
    std::mutex mutex;
    std::condition_variable idle;
    LookupResolver resolver;     // guarded by mutex; empty: LookUpHost
    std::size_t running { 0 };  // guarded by mutex
};

// Never destroyed: a lookup worker may still run while the process exits.
Hooks& TheHooks()
{
    static Hooks* const hooks = new Hooks;
    return *hooks;
}

}

void SetLookupResolverForTesting(LookupResolver resolver)
{
    auto& hooks = TheHooks();
    const std::lock_guard lock(hooks.mutex);
    hooks.resolver = std::move(resolver);
}

void WaitForLookupWorkers()
{
    auto& hooks = TheHooks();
    std::unique_lock lock(hooks.mutex);
    hooks.idle.wait(lock, [&hooks] { return hooks.running == 0; });
}

LookupResolver CurrentLookupResolver()
{
    auto& hooks = TheHooks();
    const std::lock_guard lock(hooks.mutex);
    // Returns a copy, so the worker calls it without the lock, and a later replacement does not
    // affect a worker already started.
    if (hooks.resolver)
        return hooks.resolver;
    return [](const std::string& name) { return LookUpHost(name); };
}

void LookupWorkerStarting() noexcept
{
    auto& hooks = TheHooks();
    const std::lock_guard lock(hooks.mutex);
    ++hooks.running;
}

void LookupWorkerFinished() noexcept
{
    auto& hooks = TheHooks();
    const std::lock_guard lock(hooks.mutex);
    // Only the drop to zero can satisfy the waiters' condition, so earlier finishes wake nobody.
    if (--hooks.running == 0)
        hooks.idle.notify_all();
}

}

}  // namespace pondmark
