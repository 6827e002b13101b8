#pragma once

// The router's reports of what it traps. Each names its place and hands the exception that the
// calling catch handler is handling to the run time's error report service
// (platform/runtime/ErrorReport.h): call them from inside a catch handler only. None throws.

#include "platform/win32/Win32Types.h"

namespace pondmark {

namespace routertraps {

// A subscriber's CallBackWindow failed, for `message` of the router's `window`.
void ReportSubscriberError(win32::HWND window, win32::UINT message) noexcept;
// The window procedure that the router replaced failed for `message`.
void ReportReplacedProcedureError(win32::HWND window, win32::UINT message) noexcept;
// The router's own work on `message` failed (out of memory while holding it).
void ReportDispatchError(win32::HWND window, win32::UINT message) noexcept;
// RouterWindowProc failed before it reached the router.
void ReportRouterProcedureError(win32::HWND window, win32::UINT message) noexcept;
// Hooking or unhooking `window` failed; the operation answers False.
void ReportHookError(win32::HWND window) noexcept;
void ReportUnhookError(win32::HWND window) noexcept;
// A withdrawal from another thread could not tell the routers to drop the entries.
void ReportWithdrawalError() noexcept;

}

}  // namespace pondmark
