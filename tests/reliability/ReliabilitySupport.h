#pragma once

// What the reliability tests use: the shared test support (an owner window, the queue pump,
// the event recorder, plain POSIX peers on loopback, byte patterns), and readings of a
// process's descriptors and resident memory.

#include "tests/support/TestSupport.h"

#include <sys/types.h>

namespace pondmark {

namespace reliability {

using namespace testsupport;

// True in the address or thread sanitizer builds, where the long tests run in a reduced form.
[[nodiscard]] constexpr bool SanitizerBuild() noexcept
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// The number of open descriptors of a process (/proc/PID/fd); -1 when it cannot be read.
[[nodiscard]] int OpenDescriptors(pid_t pid);
// The resident set of a process in KiB (VmRSS of /proc/PID/status); -1 when unknown.
[[nodiscard]] long ResidentKiB(pid_t pid);
// Raises the soft descriptor limit of this process to its hard limit; the new soft limit.
long RaiseDescriptorLimit();

}

}  // namespace pondmark
