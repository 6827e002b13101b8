/*
 * Runs an event handler so that no exception gets out of it: the error goes to stderr, a quit
 * message is posted to the calling thread, and the caller gets false.
 */
#include "platform/gui/HandlerGuard.h"

#include "platform/gui/windows/System_p.h"
#include "platform/runtime/RuntimeError.h"

#include <cstdio>
#include <exception>

namespace pondmark {

namespace gui {

namespace {

// Number 0 means that the error has none, and the text then leaves it out.
void ReportUntrapped(const char* what, int number) noexcept
{
    if (number != 0)
        std::fprintf(stderr, "Pondmark: run-time error %d: %s\n", number, what);
    else
        std::fprintf(stderr, "Pondmark: run-time error: %s\n", what);
    std::fflush(stderr);
    // Application's loop ends with this status.
    ::PostQuitMessage(1);
}

}

bool InvokeHandler(const std::function<void()>& handler) noexcept
{
    try {
        // An empty handler counts as success.
        if (handler)
            handler();
        return true;
    } catch (const runtime::RuntimeError& error) {
        ReportUntrapped(error.what(), static_cast<int>(error.Number()));
    } catch (const std::exception& error) {
        ReportUntrapped(error.what(), 0);
    } catch (...) {
        ReportUntrapped("unknown exception", 0);
    }
    return false;
}

}

}  // namespace pondmark
