#pragma once

// What the files of the Windows variant share about a window's own thread: the requests that
// only that thread may carry out, and the preparation of each message before it is delivered.

#include "platform/win32/Win32Types.h"
#include "platform/win32/windows/SystemHeaders_p.h"

namespace pondmark {

namespace win32::detail {

// Carries out a request of SystemMessages_p.h (a destroy, a timer set or killed from another
// thread) on the window's thread; false for any other message.
[[nodiscard]] bool HandleWindowThreadRequest(::HWND window, UINT message, WPARAM wParam, LPARAM lParam);
[[nodiscard]] bool HandleTimerRequest(::HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The calling thread has windows: the layer forgets them when the thread ends (the system
// destroys them then without a message to the layer).
void NoteThreadOwnsWindows();

// DispatchMessage: the next call of the layer's window procedure on this thread is the posted
// message being dispatched.
void MarkNextCallPosted() noexcept;

// Turns a message as the system queued it into the layer's message: Winsock's notifications
// translated, a timer's WM_TIMER given its procedure in lParam, the WM_TIMER of a timer killed
// meanwhile, a request, and a message of a window that has gone dropped (false). With `take`
// false the message is only looked at and stays queued: nothing is carried out for it yet.
[[nodiscard]] bool PrepareForDelivery(MSG& msg, bool take = true);

}

}  // namespace pondmark
