#pragma once

// The window procedure that a router installs on the window it hooks.

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

namespace pondmark {

namespace mdlMessage {

// Finds the window's router through the window's router property, afresh for every message,
// and hands it the message (clsMessage::CallBackWindow). A window without a router property
// gets DefWindowProc. Runs on the window's thread; never throws.
PONDMARK_EXPORT win32::LRESULT RouterWindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                                win32::LPARAM lParam) noexcept;

}

}  // namespace pondmark

// The module's name as the design gives it (see the guide, "Names").
namespace mdlMessage = pondmark::mdlMessage;
