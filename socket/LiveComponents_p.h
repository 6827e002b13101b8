#pragma once

// The components alive now, by identity, for the procedures that the platform calls with an
// identity alone (the pump timer and the accept retry timer). Such a procedure acts only on a
// component that is still alive and holds it for its call, so an expiry taken from the queue
// while another thread releases the component cannot reach it.

#include "platform/runtime/Object.h"

#include <cstdint>

namespace pondmark {

class clsWinSock;

namespace detail {

namespace livecomponents {

void Add(const clsWinSock* component);
// First thing in the release: from its return on, Pin no longer finds the component.
void Remove(const clsWinSock* component);
// A counted reference to the component with this identity, or an empty one when none is alive
// (or its release has begun).
[[nodiscard]] runtime::Ref<clsWinSock> Pin(std::intptr_t identity);

}

}  // namespace detail

}  // namespace pondmark
