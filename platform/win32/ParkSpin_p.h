#pragma once

// Whether a pool thread that parks spins on its wake word for a moment before it sleeps on it,
// and for how long.
//
// Under a steady load the next job often comes within microseconds of a worker's end (the send
// pump sets a worker going for every run), and a thread that catches it while it spins spares
// the system calls of a sleep and its wake, both context switches, and the wake's latency. A
// spin that sees no wake is processor time for nothing, so a thread spins only while at least
// two thirds of its recent wakes came within its reach, three times as long as they have been
// taking (their spread is wide), and only while that reach is within kLimit: waits longer than
// that cost more spinning than a sleep and its wake do. It does not spin after a long park (the
// load has stopped: an idle program spins not at all), nor where there is only one processor
// (the waker would need the one that spins).
//
// One ParkSpin per pool thread, used by that thread alone; no locks, no system calls.

#include "platform/Export.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace pondmark {

namespace win32::detail {

class ParkSpin {
public:
    // The longest a park spins: enough for hand-overs from one run of the pump to the next that
    // take up to 25 µs (a busy virtual machine, a loaded server), which a sleep and its wake,
    // with its latency, cost as much as.
    static constexpr std::chrono::nanoseconds kLimit { 75'000 };
    // The shortest spin worth starting: a few rounds of looking at the word.
    static constexpr std::chrono::nanoseconds kShortest { 2'000 };
    // A park at least this long means the load has stopped: the next one starts from nothing.
    static constexpr std::chrono::nanoseconds kLongPark { 1'000'000 };

    // `severalProcessors`: whether the process may run on more than one (SeveralProcessors).
    explicit ParkSpin(bool severalProcessors) noexcept : m_mayPay(severalProcessors) { }

    // How long the next park spins before it sleeps; zero to sleep at once.
    [[nodiscard]] std::chrono::nanoseconds Budget() const noexcept
    {
        if (!m_mayPay || m_caughtShare < kEnoughToSpin)
            return std::chrono::nanoseconds::zero();
        // Wakes that take longer would need a spin longer than a sleep and its wake cost.
        const auto reach = Reach();
        return reach <= kLimit ? reach : std::chrono::nanoseconds::zero();
    }
    // A park has ended: its wake came this long after it began.
    void Woken(std::chrono::nanoseconds parked) noexcept
    {
        if (parked >= kLongPark) {
            *this = ParkSpin(m_mayPay);
            return;
        }
        // Never less than nothing, whichever clock a test gives.
        parked = std::max(parked, std::chrono::nanoseconds::zero());
        if (parked > Reach()) {
            m_caughtShare -= (m_caughtShare + 7) / 8;
            return;
        }
        m_caughtShare += (kWhole - m_caughtShare) / 8;
        m_wakesTake += (parked - m_wakesTake) / 4;
    }

private:
    // The wakes that a spin would catch: those that come within this.
    [[nodiscard]] std::chrono::nanoseconds Reach() const noexcept { return std::max(3 * m_wakesTake, kShortest); }

    // The share of the recent parks whose wake came within the reach, in 1/kWhole: a moving
    // average in which each park counts for an eighth, so that nine caught wakes in a row start
    // the spinning and three misses in a row stop it.
    static constexpr std::uint32_t kWhole = 256;
    static constexpr std::uint32_t kEnoughToSpin = kWhole * 2 / 3;

    bool m_mayPay;
    std::uint32_t m_caughtShare { 0 };  // a new thread has no evidence yet
    // How long the recent wakes within reach took: a moving average in which each counts for a
    // quarter, from a start at which the reach is the whole limit. Those out of reach are left
    // out, so that one slow wake does not stop the spinning: the share does that.
    std::chrono::nanoseconds m_wakesTake { kLimit / 3 };
};

// Whether this process may run on more than one processor: the machine has them and the
// process's affinity allows them. Asked once; the answer is kept.
[[nodiscard]] PONDMARK_TEST_EXPORT bool SeveralProcessors() noexcept;

// Tells the processor that this is a spin: it saves power and lets the other hardware thread of
// the core run.
inline void PauseProcessor() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

}

}  // namespace pondmark
