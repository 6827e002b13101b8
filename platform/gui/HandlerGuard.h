#pragma once

// An event loop cannot carry a C++ exception (neither Qt's nor the system's window procedures
// can), so every event handler of a form or control, and every message that the loop
// dispatches for the win32 layer, runs inside InvokeHandler. An error that escapes a handler is
// one that the program did not trap: as the run time has always done with such an error, the
// program reports it and ends (its event loop leaves with exit code 1).

#include "platform/Export.h"

#include <functional>

namespace pondmark {

namespace gui {

// Runs `handler`; returns false when it ended with an exception, which has then been reported
// on standard error and has asked the event loop to end.
PONDMARK_EXPORT bool InvokeHandler(const std::function<void()>& handler) noexcept;

}

}  // namespace pondmark
