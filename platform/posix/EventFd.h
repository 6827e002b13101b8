#pragma once

// An eventfd as a flag that one thread raises and the waiting side lowers: readable from the
// first signal until it is drained, however many signals came in between.

#include "platform/Export.h"
#include "platform/posix/UniqueFd.h"

#include <cstdint>

namespace pondmark {

namespace posix {

// A new eventfd, not signalled, non-blocking (a drain never waits) and closed on exec;
// invalid (errno set) when the system cannot make one.
[[nodiscard]] PONDMARK_EXPORT UniqueFd CreateEventFd() noexcept;

// Makes the descriptor readable. The write fails only when the count would overflow, and then
// the descriptor is readable already.
PONDMARK_EXPORT void SignalEventFd(int fd) noexcept;

// Makes the descriptor unreadable until the next signal; returns how many signals it held
// (0 when none). A timerfd drains the same way, its count being the expirations.
PONDMARK_EXPORT std::uint64_t DrainEventFd(int fd) noexcept;

}

}  // namespace pondmark
