#pragma once

// A name with more IPv4 addresses than a host entry of MAXGETHOSTSTRUCT bytes holds (some
// eighty), every one on loopback, so that whichever of them a test connects to, nothing leaves
// this computer: 127.0.0.1 first (where a test's listener is), then 127.1.0.1, 127.1.0.2, ...
// As the resolver hook answers it (AnsweringResolver) and as a hosts file says it (HostsFile.h).

#include "platform/winsock/HostEntry_p.h"

#include <cstddef>
#include <string>

namespace pondmark {

namespace testsupport {

inline constexpr char kManyAddressName[] = "many.test";
inline constexpr std::size_t kManyAddressCount = 200;

[[nodiscard]] winsock::detail::HostInfo ManyAddressHost();
// The lines of a hosts file that give the name its addresses, in order.
[[nodiscard]] std::string ManyAddressHostsFile();

}

}  // namespace pondmark
