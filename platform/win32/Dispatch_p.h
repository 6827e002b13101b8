#pragma once

// Calls into window procedures, keeping InSendMessage right for each call however calls nest.

#include "platform/win32/Win32Types.h"

namespace pondmark {

namespace win32::detail {

enum class Delivery { Posted, Sent };

// Calls `procedure` with the message as one that was posted or sent; the calling thread's
// InSendMessage answers accordingly until the call returns, then as before it.
LRESULT CallProcedure(WNDPROC procedure, Delivery delivery, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The same for a timer procedure, which is always called for a posted WM_TIMER.
void CallTimerProcedure(TIMERPROC procedure, HWND window, UINT_PTR id, DWORD time);

}

}  // namespace pondmark
