#pragma once

// For a worker's blocking wait that cannot include an event of the layer's (select() on a
// socket, in the Winsock layer): the waker runs on the thread that calls TerminateThread for
// the worker, and must make the wait return.

#include <functional>

namespace pondmark {

namespace win32::detail {

// Sets the calling worker's waker (empty: none). False on a thread that CreateThread did not
// start; called at once when a stop was asked for already.
bool SetStopWaker(std::function<void()> wake);

}

}  // namespace pondmark
