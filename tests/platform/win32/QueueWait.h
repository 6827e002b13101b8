#pragma once

// Test support: waiting for the calling thread's message queue itself, without taking
// anything from it (on Linux its descriptor, on Windows the system's wait for input).

namespace win32::test {

// True once the calling thread's queue has something for PeekMessage (a posted or sent
// message, an expired timer), false when `timeoutMs` ran out first.
[[nodiscard]] bool WaitForQueue(int timeoutMs);

}
