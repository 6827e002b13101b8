#pragma once

// This computer's address the plain way: its name (gethostname), its interface list
// (getifaddrs) and its routing table (/proc/net/route), and the address of the interface that
// carries the default route. No name lookup and no packet. The reference for LocalIP, and the
// address that the bare window shows.

#include <string>

namespace pondmark {

namespace bench {

// The dotted address; empty when no interface carries the default route.
[[nodiscard]] std::string BareLocalAddress();

}

}  // namespace pondmark
