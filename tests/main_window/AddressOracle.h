#pragma once

// What the window shows and copies, checked against the computer's interfaces as the kernel
// lists them (getifaddrs), not against the lookup that the window itself makes.

#include <string>

namespace pondmark {

namespace mainwindowtest {

// Empty when `shown` is a dotted IPv4 address of an interface that is up, and not a loopback
// address while an interface other than loopback is up with an IPv4 address; otherwise what is
// wrong with it.
[[nodiscard]] std::string AddressProblem(const std::string& shown);

}

}  // namespace pondmark
