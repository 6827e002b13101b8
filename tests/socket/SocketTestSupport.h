#pragma once

// What the socket component's tests use: the shared test support (a real owner window, the
// queue pump, the event recorder, plain POSIX peers on loopback) and a read that keeps the
// queue going.

#include "platform/runtime/Variant.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pondmark {

namespace sockettest {

using namespace testsupport;

// Reads exactly `count` bytes on another thread while this one dispatches its messages, for a
// sender that needs this thread's queue (its timer, its notifications).
[[nodiscard]] std::string ReadWhilePumping(int fd, std::size_t count);

// The send pump's modes, as NonBlokingMode takes them, and their names for parameterised tests.
inline constexpr std::int32_t kThreadMode = 0;
inline constexpr std::int32_t kTimerMode = 1;
inline std::string ModeName(const testing::TestParamInfo<std::int32_t>& info)
{
    return info.param == kThreadMode ? "ThreadMode" : "TimerMode";
}

inline runtime::Variant BytesOf(const std::string& data)
{
    return runtime::Variant::FromBytes(std::vector<std::uint8_t>(data.begin(), data.end()));
}

}

}  // namespace pondmark
