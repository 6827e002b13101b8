/*
 * Picks the queue that a timer lives on, the owner's for a window and the calling thread's for
 * window 0, and leaves the timekeeping to that queue.
 */
#include "platform/win32/Timer.h"

#include "platform/win32/ThreadQueue_p.h"
#include "platform/win32/WindowRegistry_p.h"

#include <atomic>

namespace pondmark {

namespace win32 {

namespace {

// Identifiers of window-less timers, fresh for each new one, as Windows hands them out.
std::atomic<UINT_PTR> g_lastWindowlessId { 0 };

}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure)
{
    // Recorded before the timer exists, so IsKnownTimerProcedure already accepts the procedure
    // when the first expiry comes; it stays recorded even if the call then fails.
    if (procedure != nullptr)
        detail::Windows().NoteTimerProcedure(procedure);
    if (window != 0) {
        const auto target = detail::Windows().Find(window);
        if (!target || id == 0)
            return 0;
        return target->queue->SetTimer(window, id, milliseconds, procedure);
    }

    auto* const queue = detail::CurrentQueue();
    if (queue == nullptr)
        return 0;
    // With the counter at 4 and timer 5 live, the loop passes over 5 and settles on 6. Zero is
    // passed over after a wrap, as it means failure.
    if (id == 0 || !queue->HasTimer(0, id)) {
        do {
            id = g_lastWindowlessId.fetch_add(1, std::memory_order_relaxed) + 1;
        } while (id == 0 || queue->HasTimer(0, id));
    }
    return queue->SetTimer(0, id, milliseconds, procedure);
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    if (window == 0) {
        auto* const queue = detail::CurrentQueue();
        return queue != nullptr && queue->KillTimer(0, id) ? TRUE : FALSE;
    }
    const auto target = detail::Windows().Find(window);
    return target && target->queue->KillTimer(window, id) ? TRUE : FALSE;
}

}

}  // namespace pondmark
