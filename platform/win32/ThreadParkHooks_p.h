#pragma once

// The clock of the pool threads' parks, and test hooks for them; the product never sets the
// hooks. A test may watch each park's steps and count the futex calls that parks and wakes
// make, to tell a wake caught by a spin (no system call) from one that needed a sleep, and may
// give the parks a time of its own, so that which parks count as quick is the test's to say
// rather than the machine's speed.

#include "platform/Export.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pondmark {

namespace win32::detail {

enum class ParkStep {
    Spins,   // about to spin on its wake word
    Sleeps,  // about to sleep on it (a futex wait): at once, or after a spin that saw no wake
};

// Since the observer was last set; counted only while one is.
struct ParkCounts {
    std::uint64_t spins { 0 };
    std::uint64_t sleeps { 0 };
    std::uint64_t futexWaits { 0 };  // a sleep may take more than one
    std::uint64_t futexWakes { 0 };  // made by wakers
};

using ParkObserver = std::function<void(ParkStep step)>;

// Called on the parking thread at each step, with the thread table's lock let go, under a lock
// of the hook's own: once this returns with an empty observer, the previous one is called no
// more. The observer may set workers going (ResumeThread); it must not wait for a pool thread.
// Setting an observer, or none, starts the counts again from zero.
PONDMARK_TEST_EXPORT void SetParkObserverForTesting(ParkObserver observer);
[[nodiscard]] PONDMARK_TEST_EXPORT ParkCounts ParkCountsForTesting();

// From now on the parks and wakes read `now` instead of the steady clock, until it is set again
// (a frozen clock: a wake comes no time after its park unless the test moves it), or back to the
// steady clock with nullopt.
PONDMARK_TEST_EXPORT void SetParkTimeForTesting(std::optional<std::chrono::nanoseconds> now);

// For the pool.
[[nodiscard]] std::chrono::nanoseconds ParkTime() noexcept;
void ReportParkStep(ParkStep step) noexcept;
enum class FutexCall { Wait, Wake };
void CountFutexCall(FutexCall call) noexcept;

}

}  // namespace pondmark
