#pragma once

// One turn of the program's loop on Windows, for Application::Run and for tests that run a loop
// of their own: a message that the win32 layer's GetMessage or PeekMessage took goes to the
// dialog manager of `form` (Tab, the access keys, Enter for the focused or the default button),
// or else is translated and dispatched, to the layer's window or timer, or to the system's.
// GUI thread only.

#include "platform/win32/Win32Types.h"
#include "platform/gui/windows/System_p.h"

namespace pondmark {

namespace gui::detail {

// False when a handler ended with an untrapped error (HandlerGuard.h): the loop is to end.
[[nodiscard]] bool DeliverMessage(::HWND form, const win32::MSG& msg);

}

}  // namespace pondmark
