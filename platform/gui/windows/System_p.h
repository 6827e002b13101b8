#pragma once

// <windows.h> for the Win32 adapter, with the quirks of including it beside the layer's own
// names gathered here, each with its reason. The headers whose names <windows.h> defines as
// macros are included first, so that they are complete before the macros exist; a file that
// includes this one may include them again in any order (#pragma once).

#include "platform/gui/Font.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Win32Types.h"
#include "platform/win32/Window.h"

// Only the core of the API (and no old Winsock header, which would collide with Winsock 2's).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// min and max as macros would break std::min, std::max and numeric_limits<>::max().
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The functions of Windows 10 (1607) that per-monitor DPI awareness needs: GetDpiForWindow,
// GetSystemMetricsForDpi, AdjustWindowRectExForDpi.
// The adapter speaks UTF-16 to the system throughout: the resource macros (IDC_ARROW, ...) in
// their wide form too.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>

// The win32 layer's functions have Win32's names, which <windows.h> turns into macros for
// their A and W forms: without these lines a call of the layer's would call the system's.
#undef CreateWindow
#undef DispatchMessage
#undef GetMessage
#undef PeekMessage
#undef PostMessage
#undef SendMessage
#undef GetProp
#undef SetProp
#undef RemoveProp
#undef DefWindowProc
#undef CallWindowProc
#undef GetWindowLongPtr
#undef SetWindowLongPtr
// TRUE, FALSE and the PeekMessage flags are constants of the win32 namespace; the character
// sets are gui's.
#undef TRUE
#undef FALSE
#undef PM_NOREMOVE
#undef PM_REMOVE
#undef ANSI_CHARSET
#undef DEFAULT_CHARSET
#undef SHIFTJIS_CHARSET

#include <cstdint>

namespace pondmark {

namespace gui::detail {

// The win32 layer's 32-bit window handle and the system's: Windows' window handles carry 32
// significant bits (sign-extended on 64-bit Windows), so one holds the other whole.
[[nodiscard]] inline ::HWND SystemWindow(win32::HWND window) noexcept
{
    return reinterpret_cast<::HWND>(static_cast<std::intptr_t>(window));
}
[[nodiscard]] inline win32::HWND LayerWindow(::HWND window) noexcept
{
    return static_cast<win32::HWND>(reinterpret_cast<std::intptr_t>(window));
}

}

}  // namespace pondmark
