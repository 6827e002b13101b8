#pragma once

// What the socket component's tests use: the shared test support (a real owner window, the
// queue pump, the event recorder, plain POSIX peers on loopback) and a read that keeps the
// queue going.

#include "tests/support/TestSupport.h"

#include <cstddef>
#include <string>

namespace sockettest {

using namespace testsupport;

// Reads exactly `count` bytes on another thread while this one dispatches its messages, for a
// sender that needs this thread's queue (its timer, its notifications).
[[nodiscard]] std::string ReadWhilePumping(int fd, std::size_t count);

}
