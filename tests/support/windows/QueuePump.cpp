// The pump of QueuePump.h on Windows: the calling thread's queue is the system's, waited for
// with MsgWaitForMultipleObjectsEx together with the wake-up event.

#include "tests/support/QueuePump.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/windows/SystemHeaders_p.h"

namespace pondmark {

namespace testsupport {

namespace {

HANDLE WakeEvent()
{
    static const HANDLE event = CreateEventW(nullptr, 0, 0, nullptr);
    return event;
}

// Dispatches what is queued until `done` holds or the queue is empty.
[[nodiscard]] bool DispatchPendingUntil(const std::function<bool()>& done)
{
    win32::MSG msg;
    while (!done()) {
        if (!win32::PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            return false;
        (void)win32::DispatchMessage(&msg);
    }
    return true;
}

}

void Wake()
{
    (void)SetEvent(WakeEvent());
}

std::size_t PumpPending()
{
    std::size_t dispatched = 0;
    win32::MSG msg;
    while (win32::PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        (void)win32::DispatchMessage(&msg);
        ++dispatched;
    }
    return dispatched;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const HANDLE wake = WakeEvent();
    for (;;) {
        if (DispatchPendingUntil(done))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // MWMO_INPUTAVAILABLE: what is in the queue already counts, not only what comes after.
        if (MsgWaitForMultipleObjectsEx(1, &wake, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED)
            return false;
    }
}

}

}  // namespace pondmark
