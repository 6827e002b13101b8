#include "platform/posix/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>

#include <unistd.h>

namespace pondmark {

namespace posix {

// The kernel reads the word at its address, so the atomic must be that bare word.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept
{
    // EAGAIN (the word changed first) and EINTR both mean: look at the word again.
    ::syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<std::uint32_t>& word) noexcept
{
    ::syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}

}  // namespace pondmark
