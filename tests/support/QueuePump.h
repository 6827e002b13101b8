#pragma once

// Dispatching the calling thread's real message queue while a test waits for something.

#include "tests/support/SafetyTimeout.h"

#include <chrono>
#include <cstddef>
#include <functional>

namespace pondmark {

namespace testsupport {

// Wakes PumpUntil from any thread, so that it looks at its condition again (the event
// recorder calls it after every event).
void Wake();

// Dispatches the calling thread's messages until `done` holds; false when `timeout` ran out
// first. `done` is checked before waiting and after every message or wake-up, so that a
// socket that keeps being notified cannot keep the check from running.
[[nodiscard]] bool PumpUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = kSafetyTimeout);
// Dispatches what is queued now, without waiting; the number of messages dispatched.
std::size_t PumpPending();

}

}  // namespace pondmark
