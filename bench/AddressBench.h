#pragma once

// One read of the component's LocalIP against the bare system calls that finding the address
// needs (the interface list and the routing table).

namespace pondmark {

namespace bench::address {

// Microseconds per read, over `reads` reads.
[[nodiscard]] double BareCalls(int reads);
[[nodiscard]] double LocalIP(int reads);

}

}  // namespace pondmark
