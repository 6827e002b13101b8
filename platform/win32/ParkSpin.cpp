#include "platform/win32/ParkSpin_p.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace pondmark {

namespace win32::detail {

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

}  // namespace pondmark
