#pragma once

// Qt cannot carry a C++ exception through its event loop, so every event handler of a form or
// control, and every message that the queue hook dispatches, runs inside InvokeHandler. An error
// that escapes a handler is one that the program did not trap: as the run time has always done
// with such an error, the program reports it and ends (its event loop leaves with exit code 1).

#include "platform/Export.h"

#include <functional>

namespace gui {

// Runs `handler`; returns false when it ended with an exception, which has then been reported
// on standard error and has asked the application to quit.
PONDMARK_EXPORT bool InvokeHandler(const std::function<void()>& handler) noexcept;

}
