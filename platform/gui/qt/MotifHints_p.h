#pragma once

// What a top-level window lets the user do with it, told to the window manager in the Motif
// hints (_MOTIF_WM_HINTS) that X11's window managers read for a window's functions and title bar
// buttons. Qt writes them too, from the window flags, but always asks for resizing and a resize
// border, also for a window of fixed size; these are written after Qt's, on Qt's own connection
// so that they stay after them, each time the window gets its native window or new flags.
// Nothing is written where the window system is not X11 or the window has no native window.
// A window of fixed size is also fixed in its size hints (minimum = maximum), which Qt writes.
// GUI thread only.

class QWidget;

namespace pondmark {

namespace gui {

struct WindowFunctions {
    bool resize { true };
    bool minimize { true };
    bool maximize { true };
};

// Call before the window is first mapped (a window manager reads them then) and whenever Qt may
// have written its own since (new window flags). Returns once the X server has them, so that a
// request to the window manager that follows (the frame it will give, say) sees them.
void TellWindowManager(QWidget& window, const WindowFunctions& functions);

}

}  // namespace pondmark
