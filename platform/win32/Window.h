#pragma once

// Windows, window procedures and their replacement, window properties.
//
// A window belongs to the thread that creates it; its procedure runs only on that thread
// (SendMessage from another thread is carried over and awaited). Handles are never 0 and are
// not reused soon after DestroyWindow. Every function may be called from any thread and is
// thread-safe; a call on a handle that is not a window fails (FALSE, 0).

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

#include <string_view>

namespace pondmark {

namespace win32 {

// Creates a window owned by the calling thread, with `procedure` as its window procedure
// (DefWindowProc when null). Returns 0 on failure.
[[nodiscard]] PONDMARK_EXPORT HWND CreateWindow(WNDPROC procedure = nullptr);
// Destroys the window: WM_DESTROY is sent to its procedure first (carried over to the owner
// thread when called from another), then its properties, timers and queued messages go with
// it. FALSE when it is not a window or is already being destroyed. When a thread ends, its
// windows go without WM_DESTROY: nobody is left to handle it.
PONDMARK_EXPORT BOOL DestroyWindow(HWND window);
[[nodiscard]] PONDMARK_EXPORT BOOL IsWindow(HWND window);
// The thread (GetCurrentThreadId) that owns the window, 0 for no window.
[[nodiscard]] PONDMARK_EXPORT DWORD GetWindowThreadId(HWND window);

// GWL_WNDPROC: installs a new procedure and returns the one it replaced (as a LONG_PTR),
// 0 on failure. A value of 0 is refused (a window always has a procedure).
PONDMARK_EXPORT LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
[[nodiscard]] PONDMARK_EXPORT LONG_PTR GetWindowLongPtr(HWND window, int index);

// Calls `procedure` (a value that SetWindowLongPtr or GetWindowLongPtr returned) with the
// message; 0, or any value that was never a window's procedure, gives 0 and calls nothing.
PONDMARK_EXPORT LRESULT CallWindowProc(LONG_PTR procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The default procedure: 0 for every message (WM_CLOSE destroys the window).
PONDMARK_EXPORT LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Named per-window values. Names compare exactly (byte for byte).
PONDMARK_EXPORT BOOL SetProp(HWND window, std::string_view name, LONG_PTR data);
// 0 when the window has no such property.
[[nodiscard]] PONDMARK_EXPORT LONG_PTR GetProp(HWND window, std::string_view name);
// Removes the property and returns its value, 0 when there was none.
PONDMARK_EXPORT LONG_PTR RemoveProp(HWND window, std::string_view name);

}

}  // namespace pondmark
