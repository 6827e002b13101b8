#pragma once

// The jobs on Pondmark's socket component, clsWinSock: each end on a thread of its own that
// owns the component's owner window and runs its message loop; the notifications reach the
// component through the window's message router, as in any program built on it.

#include "bench/Harness.h"

#include <cstdint>

namespace pondmark {

namespace bench::component {

// The send pump's mode: a worker thread (NonBlokingMode 0) or the owner window's timer.
enum class PumpMode : std::int32_t { Thread = 0, Timer = 1 };

// The bytes that a transfer timed and the seconds they took.
struct Timed {
    double seconds { 0.0 };
    std::uint64_t bytes { 0 };
};

// Thread mode is timed from the connection, as the references are; timer mode from its first
// send, since it waits for the pump timer's first tick by design.
[[nodiscard]] Timed Bulk(const JobSizes& sizes, PumpMode mode);
[[nodiscard]] double RoundTrips(const JobSizes& sizes, PumpMode mode);
[[nodiscard]] double Connections(const JobSizes& sizes, PumpMode mode);
// `requests` requests, each in two small sends, answered by one byte each, one after another
// in thread mode, with NoDelay on both ends or off on both. The seconds they took.
[[nodiscard]] double RequestReplies(int requests, bool noDelay);

}

}  // namespace pondmark
