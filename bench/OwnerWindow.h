#pragma once

// Gives a socket component its owner window, so that the window's router passes the window's
// messages to it. The component subscribes itself when its Owner is set; should it not have,
// it is subscribed here exactly as it would have subscribed itself.

#include "platform/win32/Win32Types.h"

namespace pondmark {

class clsWinSock;

namespace bench {

void SetOwner(clsWinSock& socket, win32::HWND window);

}

}  // namespace pondmark
