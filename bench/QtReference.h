#pragma once

// The second reference: the same jobs on Qt's QTcpSocket and QTcpServer, what a C++ programmer
// would pick instead. Each end runs in a QThread with its own event loop. Needs a
// QCoreApplication on the main thread.

#include "bench/Harness.h"

namespace pondmark {

namespace bench::qtref {

[[nodiscard]] double Bulk(const JobSizes& sizes);
[[nodiscard]] double RoundTrips(const JobSizes& sizes);
[[nodiscard]] double Connections(const JobSizes& sizes);

}

}  // namespace pondmark
