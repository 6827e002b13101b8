#include "platform/win32/ParkSpin_p.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace win32::detail {

std::chrono::nanoseconds ParkSpin::Budget() const noexcept
{
    if (!m_mayPay || m_caughtShare < kEnoughToSpin)
        return std::chrono::nanoseconds::zero();
    // Wakes that take longer would need a spin longer than a sleep and its wake cost.
    const auto reach = Reach();
    return reach <= kLimit ? reach : std::chrono::nanoseconds::zero();
}

std::chrono::nanoseconds ParkSpin::Reach() const noexcept
{
    return std::max(3 * m_wakesTake, kShortest);
}

void ParkSpin::Woken(std::chrono::nanoseconds parked) noexcept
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

bool SeveralProcessors() noexcept
{
    static const bool several = [] {
        // The main thread's affinity (the process's id names it), whichever thread asks first.
        const unsigned online = std::thread::hardware_concurrency();
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int usable = ::sched_getaffinity(::getpid(), sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
        // Either may not know (0); the other then decides.
        const unsigned known = online == 0 ? static_cast<unsigned>(usable)
                               : usable == 0 ? online
                                             : std::min(online, static_cast<unsigned>(usable));
        return known > 1;
    }();
    return several;
}

}
