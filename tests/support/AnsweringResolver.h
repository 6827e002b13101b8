#pragma once

// A resolver, put in place through the Winsock layer's test hook for as long as it lives, that
// answers one name with the host the test gives and every other name with "not found", so that a
// lookup gets whatever answer a test needs and never leaves the process. It waits for every
// worker that took it before it goes.

#include "platform/winsock/HostLookup_p.h"

#include <string>

namespace pondmark {

namespace testsupport {

class AnsweringResolver {
public:
    AnsweringResolver(std::string name, winsock::detail::HostInfo host);
    ~AnsweringResolver();
    AnsweringResolver(const AnsweringResolver&) = delete;
    AnsweringResolver& operator=(const AnsweringResolver&) = delete;

private:
    winsock::detail::LookupResult Answer(const std::string& name) const;

    const std::string m_name;
    const winsock::detail::HostInfo m_host;
};

}

}  // namespace pondmark
