#pragma once

// One message queue per thread, created when the thread first needs it.
//
// PostMessage may be called from any thread. GetMessage, PeekMessage and DispatchMessage work
// on the calling thread's own queue. SendMessage calls the window procedure directly when the
// caller owns the window; from another thread it is carried over to the owner's queue and the
// caller waits (the owner handles sent messages before posted ones, and also while it waits
// inside GetMessage, PeekMessage or a nested SendMessage of its own).

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

namespace pondmark {

namespace win32 {

// Queues the message for the thread that owns `window`; window 0 queues it for the calling
// thread itself, as on Windows. FALSE when `window` is neither 0 nor a window.
PONDMARK_EXPORT BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// 0 when `window` is not a window, and when the owner thread ends (or destroys the window)
// before it has handled the message.
PONDMARK_EXPORT LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Waits for a message for the calling thread (window 0: any; otherwise only that window's,
// and message range min..max, both 0 meaning all). Returns 0 for WM_QUIT, -1 on error,
// non-zero otherwise. Expired timers give WM_TIMER when no posted message is waiting.
PONDMARK_EXPORT BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
// As GetMessage without waiting; FALSE when nothing is there.
PONDMARK_EXPORT BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Calls the procedure of msg->hwnd, a window of the calling thread (any other gives 0); for
// WM_TIMER with a timer procedure in lParam, calls that, provided it was ever given to
// SetTimer (lParam is only a number: anything else is not called).
PONDMARK_EXPORT LRESULT DispatchMessage(const MSG* msg);
PONDMARK_EXPORT void PostQuitMessage(int exitCode);
// TRUE while the calling thread handles a message that another thread sent with SendMessage,
// or that SendMessage delivered directly; FALSE for a posted message (one that came through
// GetMessage/PeekMessage and DispatchMessage).
[[nodiscard]] PONDMARK_EXPORT BOOL InSendMessage();

// A file descriptor for the calling thread's queue, for poll/epoll or a QSocketNotifier: it
// is readable while PeekMessage would find something (a posted or sent message, an expired
// timer, a ready socket of the Winsock layer), and stops being readable once PeekMessage has
// found nothing. Owned by the queue; do not close it.
[[nodiscard]] PONDMARK_EXPORT int GetMessageQueueFd();

// Drops every posted message that is still queued for `window` with this message number and
// wParam (used when a socket is closed, so that its stale notifications cannot be taken for
// another one). Returns the number dropped.
PONDMARK_EXPORT int RemovePostedMessages(HWND window, UINT message, WPARAM wParam);

}

}  // namespace pondmark
