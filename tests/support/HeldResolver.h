#pragma once

// A resolver that answers (as the Winsock layer's own would) only once the test lets it, put in
// place through the layer's test hook for as long as it lives, so that a lookup can be caught
// while it is still resolving. It lets every worker go and waits for them before it goes.

#include "platform/winsock/LookupTestHooks_p.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace pondmark {

namespace testsupport {

class HeldResolver {
public:
    HeldResolver();
    ~HeldResolver();
    HeldResolver(const HeldResolver&) = delete;
    HeldResolver& operator=(const HeldResolver&) = delete;

    // Blocks until `count` lookups in all have asked for their name; false when `safety` ran
    // out first (a hang turned into a failure, nothing more).
    [[nodiscard]] bool WaitUntilAsked(std::size_t count, std::chrono::seconds safety);
    // Lets every lookup held now, and every one that asks from now on, have its answer.
    void Release();

private:
    winsock::detail::LookupResult Answer(const std::string& name);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_asked { 0 };  // guarded by m_mutex
    bool m_released { false };  // guarded by m_mutex
};

}

}  // namespace pondmark
