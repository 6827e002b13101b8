#pragma once

// Name to addresses, blocking: this computer's own name (and the empty name) from its
// interfaces, the special names "localhost" and "invalid" (RFC 6761) at once, and every other
// name through the system resolver, IPv4 only. Safe on any thread.

#include "platform/Export.h"
#include "platform/winsock/HostEntry_p.h"

#include <string>

namespace pondmark {

namespace winsock::detail {

struct LookupResult {
    int error { 0 };  // a Winsock code; 0 with at least one address
    HostInfo host;
};

[[nodiscard]] PONDMARK_TEST_EXPORT LookupResult LookUpHost(const std::string& name);

// This computer's host name; empty when the system cannot say.
[[nodiscard]] std::string OwnHostName();

}

}  // namespace pondmark
