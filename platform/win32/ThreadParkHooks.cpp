#include "platform/win32/ThreadParkHooks_p.h"

#include <atomic>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <utility>

namespace pondmark {

namespace win32::detail {

namespace {

struct Hooks {
    std::mutex mutex;
    // Spares the parks the lock, and the counters their shared cache line, while no test watches.
    std::atomic<bool> watched { false };
    ParkObserver observer;  // guarded by mutex
    std::atomic<std::uint64_t> spins { 0 };
    std::atomic<std::uint64_t> sleeps { 0 };
    std::atomic<std::uint64_t> futexWaits { 0 };
    std::atomic<std::uint64_t> futexWakes { 0 };
    std::atomic<bool> ownTime { false };
    std::atomic<std::int64_t> time { 0 };  // nanoseconds, while ownTime
};

// Never destroyed: a pool thread may still park while the process exits.
Hooks& TheHooks()
{
    static Hooks* const hooks = new Hooks;
    return *hooks;
}

}

void SetParkObserverForTesting(ParkObserver observer)
{
    auto& hooks = TheHooks();
    const std::lock_guard lock(hooks.mutex);
    hooks.observer = std::move(observer);
    for (auto* counter : { &hooks.spins, &hooks.sleeps, &hooks.futexWaits, &hooks.futexWakes })
        counter->store(0);
    hooks.watched.store(static_cast<bool>(hooks.observer));
}

ParkCounts ParkCountsForTesting()
{
    const auto& hooks = TheHooks();
    return { hooks.spins.load(), hooks.sleeps.load(), hooks.futexWaits.load(), hooks.futexWakes.load() };
}

void SetParkTimeForTesting(std::optional<std::chrono::nanoseconds> now)
{
    auto& hooks = TheHooks();
    if (now)
        hooks.time.store(now->count());
    hooks.ownTime.store(now.has_value());
}

std::chrono::nanoseconds ParkTime() noexcept
{
    const auto& hooks = TheHooks();
    if (hooks.ownTime.load(std::memory_order_relaxed))
        return std::chrono::nanoseconds(hooks.time.load());
    return std::chrono::steady_clock::now().time_since_epoch();
}

void ReportParkStep(ParkStep step) noexcept
{
    auto& hooks = TheHooks();
    if (!hooks.watched.load(std::memory_order_relaxed))
        return;
    (step == ParkStep::Spins ? hooks.spins : hooks.sleeps).fetch_add(1);
    try {
        const std::lock_guard lock(hooks.mutex);
        if (hooks.observer)
            hooks.observer(step);
    } catch (const std::exception&) {
        // A test's observer that fails changes nothing for the park.
    }
}

void CountFutexCall(FutexCall call) noexcept
{
    auto& hooks = TheHooks();
    if (hooks.watched.load(std::memory_order_relaxed))
        (call == FutexCall::Wait ? hooks.futexWaits : hooks.futexWakes).fetch_add(1);
}

}

}  // namespace pondmark
