#pragma once

// Test support: waiting for the calling thread's message queue itself, without taking
// anything from it (on Linux its descriptor, on Windows the system's wait for input).

namespace pondmark {

namespace win32::test {

// True once the calling thread's queue has something for PeekMessage (a posted or sent
// message, an expired timer), false when `timeoutMs` ran out first.
[[nodiscard]] bool WaitForQueue(int timeoutMs);

// False on Windows, where the layer's socket notifications and lookup completions wait under
// numbers of the system's own until they are taken, so that a look for their number finds
// them only once a look without a filter has taken them.
[[nodiscard]] bool FilteredLooksFindNotifications() noexcept;

}

}  // namespace pondmark
