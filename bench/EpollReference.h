#pragma once

// The first reference: the same jobs on non-blocking POSIX sockets and epoll, each end on a
// thread of its own with its own epoll loop. What this machine can do at best.

#include "bench/Harness.h"

namespace pondmark {

namespace bench::epollref {

// Each returns the job's time in seconds; JobFailure when a byte is wrong or the job hangs.
[[nodiscard]] double Bulk(const JobSizes& sizes);
[[nodiscard]] double RoundTrips(const JobSizes& sizes);
[[nodiscard]] double Connections(const JobSizes& sizes);

}

}  // namespace pondmark
