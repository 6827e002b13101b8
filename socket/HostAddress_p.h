#pragma once

// A host text (a dotted address or a host name) to its IPv4 address.

#include "platform/Export.h"
#include "platform/winsock/Winsock.h"

#include <string>

namespace pondmark::detail {

// The address in network byte order, or INADDR_NONE (-1) when the text is no address and the
// name cannot be resolved, or resolves to no address. A text that inet_addr takes comes back
// in strIP exactly as given; a name gives the dotted text of its first address. On failure
// strIP is left as it was. Blocks while the resolver answers.
[[nodiscard]] PONDMARK_TEST_EXPORT winsock::u_long ResolveHostAddress(std::u16string strHost, std::u16string& strIP);

}  // namespace pondmark::detail
