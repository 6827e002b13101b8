/*
 * Runs handlers so that no exception unwinds through Qt: a failure is printed to standard error
 * and the event loop is told to end with status 1.
 */
#include "platform/gui/HandlerGuard.h"

#include "platform/runtime/RuntimeError.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

namespace pondmark {

namespace gui {

namespace {

void ReportUntrapped(const char* what, int number) noexcept
{
    if (number != 0)
        std::fprintf(stderr, "Pondmark: run-time error %d: %s\n", number, what);
    else
        std::fprintf(stderr, "Pondmark: run-time error: %s\n", what);
    QCoreApplication::exit(1);
}

}

bool InvokeHandler(const std::function<void()>& handler) noexcept
{
    try {
        if (handler)
            handler();
        // An empty handler counts as success, so a button without OnClick simply does nothing.
        return true;
    } catch (const runtime::RuntimeError& error) {
        ReportUntrapped(error.what(), static_cast<int>(error.Number()));
    } catch (const std::exception& error) {
        ReportUntrapped(error.what(), 0);
    } catch (...) {
        ReportUntrapped("unknown exception", 0);
    }
    // QCoreApplication::exit returns to its caller, so false is what tells a loop such as
    // MessageQueueHook::Drain to stop.
    return false;
}

}

}  // namespace pondmark
