/*
 * Wraps the kernel's eventfd counter: each signal adds one, and a drain reads the sum and sets it
 * back to zero.
 */
#include "platform/posix/EventFd.h"

#include "platform/posix/RetryOnInterrupt.h"

#include <sys/eventfd.h>

#include <unistd.h>

namespace pondmark {

namespace posix {

UniqueFd CreateEventFd() noexcept
{
    return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void SignalEventFd(int fd) noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = RetryOnInterrupt([&] { return ::write(fd, &one, sizeof one); });
}

std::uint64_t DrainEventFd(int fd) noexcept
{
    std::uint64_t count = 0;
    const auto got = RetryOnInterrupt([&] { return ::read(fd, &count, sizeof count); });
    // With nothing pending the read fails (EAGAIN) and gives 0; three signals since the last drain
    // give 3.
    return got == static_cast<ssize_t>(sizeof count) ? count : 0;
}

}

}  // namespace pondmark
