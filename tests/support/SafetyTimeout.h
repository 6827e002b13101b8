#pragma once

#include <chrono>

namespace pondmark {

namespace testsupport {

// How long a test waits for something that should come at once. It only turns a hang into a
// failure; no pass condition depends on it. Long enough for a large transfer in the sanitizer
// builds.
inline constexpr std::chrono::seconds kSafetyTimeout { 120 };

}

}  // namespace pondmark
