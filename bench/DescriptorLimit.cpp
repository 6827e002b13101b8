/*
 * Lifts the soft descriptor limit as far as an unprivileged process may; both fields are zero when
 * the limits cannot be read.
 */
#include "bench/DescriptorLimit.h"

#include <sys/resource.h>

namespace pondmark {

namespace bench {

DescriptorLimit RaiseDescriptorLimit() noexcept
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {};
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // After a refusal the old limits are returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return { static_cast<std::uint64_t>(limit.rlim_cur), static_cast<std::uint64_t>(limit.rlim_max) };
}

}

}  // namespace pondmark
