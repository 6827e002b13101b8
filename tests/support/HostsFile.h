#pragma once

// A hosts file of the test's own, for the body of RunInNetworkNamespace (a child alone in its
// process, see NetworkNamespace.h): the process gets a mount namespace of its own in which
// /etc/hosts holds the given text, so that the system resolver answers the test's names from it.
// Nothing outside the child sees it; in the child's network namespace a name the file does not
// know finds no name server either.

#include <string>

namespace pondmark {

namespace testsupport {

// Empty when /etc/hosts now holds `text`; otherwise why not (no mount namespace here, no
// /etc/hosts to cover), with nothing changed.
[[nodiscard]] std::string UseOwnHostsFile(const std::string& text);

}

}  // namespace pondmark
