#pragma once

// A 32-bit word that a thread sleeps on until another one changes it and wakes it: the kernel's
// futex, bare. std::atomic::wait would serve, but libstdc++ spins and calls sched_yield a few
// times before it sleeps, and the threads that sleep here (parked pool threads) sleep long, so
// those calls would only be extra system calls on every wait.

#include "platform/Export.h"

#include <atomic>
#include <cstdint>

namespace pondmark {

namespace posix {

// Sleeps while `word` holds `expected`, returning at once when it does not. It may also return
// early (a signal, or a wake meant for an earlier value), so callers wait in a loop that looks
// at the word again.
PONDMARK_EXPORT void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept;

// Wakes one thread sleeping on `word`, if any.
PONDMARK_EXPORT void FutexWakeOne(std::atomic<std::uint32_t>& word) noexcept;

}

}  // namespace pondmark
