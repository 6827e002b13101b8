#pragma once

// <windows.h> for the Windows variant of the layer, with the quirks of including it beside the
// layer's own names gathered here, each with its reason. Include it after the layer's headers:
// they declare constants (WM_TIMER, PM_REMOVE, ...) that <windows.h> defines as macros.

#include "platform/win32/Win32Types.h"

// Only the core of the API: the rest (and the old Winsock 1.1 header, which would collide with
// <winsock2.h> in the Winsock layer) is not needed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// min and max as macros would break std::min, std::max and numeric_limits<>::max().
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The layer's functions have Win32's names, which <windows.h> turns into macros for its
// A and W forms: without these lines the layer's definitions would be renamed.
#undef CallWindowProc
#undef CreateWindow
#undef DefWindowProc
#undef DispatchMessage
#undef GetMessage
#undef GetProp
#undef GetWindowLongPtr
#undef PeekMessage
#undef PostMessage
#undef RemoveProp
#undef SendMessage
#undef SetProp
#undef SetWindowLongPtr
// TRUE and FALSE are macros there; the layer's own are constants of the win32 namespace.
#undef TRUE
#undef FALSE
// The layer names the last errors of its thread calls itself (Thread.h), with the same numbers.
#undef ERROR_TOO_MANY_OPEN_FILES
#undef ERROR_INVALID_HANDLE
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_INVALID_PARAMETER
#undef ERROR_NOT_ENOUGH_QUOTA

#include <cstdint>

namespace pondmark {

namespace win32::detail {

// Windows' window handles carry 32 significant bits (64-bit Windows sign-extends them so that
// 32-bit and 64-bit programs can share them), so the layer's 32-bit HWND holds one whole.
[[nodiscard]] inline ::HWND SystemWindow(HWND window) noexcept
{
    return reinterpret_cast<::HWND>(static_cast<std::intptr_t>(window));
}
[[nodiscard]] inline HWND LayerWindow(::HWND window) noexcept
{
    return static_cast<HWND>(reinterpret_cast<std::intptr_t>(window));
}

}

}  // namespace pondmark
