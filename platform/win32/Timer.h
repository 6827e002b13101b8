#pragma once

// Periodic window timers. A timer belongs to the thread that owns its window (or, for
// window 0, to the calling thread); it expires on that thread's queue as WM_TIMER, generated
// when no posted message is waiting, with wParam = the identifier and lParam = the timer
// procedure (DispatchMessage then calls the procedure instead of the window procedure).

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

namespace pondmark {

namespace win32 {

// With a window: the timer (window, id) is created or, when it exists, restarted with the
// new period and procedure (an expiry not yet taken is dropped); returns id, or 0 on failure
// (not a window, or id 0). Periods below 10 ms count as 10 ms, as on Windows. With window 0: `id` is
// ignored unless it names an existing window-less timer of this thread; a new identifier is
// returned.
PONDMARK_EXPORT UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure);
// Stops the timer; a WM_TIMER of it that is already queued is dropped too.
PONDMARK_EXPORT BOOL KillTimer(HWND window, UINT_PTR id);

}

}  // namespace pondmark
