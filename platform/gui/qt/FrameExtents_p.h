#pragma once

// The frame that the window manager will put around a top-level window, learned before the
// window is first mapped, so that a window placed by its outer size is right the first time it
// is seen. Where the window system cannot tell (no window manager, one that does not answer, or a
// compositor that places windows itself, as on Wayland) there is no answer, and the window's
// frame counts as none until it has one. GUI thread only.
//
// The window manager measures in the screen's pixels; the answer is in the window's own, Qt's
// logical pixels (the screen's divided by Qt's scale factor), as the window is placed and sized in
// them, and so in fractions of a pixel wherever Qt scales.

#include <QMargins>

#include <optional>

class QWidget;

namespace pondmark {

namespace gui {

// Asks for the frame of `window`, which must not have been mapped yet. Where there is an answer,
// the window's native window now exists, so Qt places the window by its inside until it is
// shown. Waits for the window manager's answer, which it gives at once, for a few seconds at most.
[[nodiscard]] std::optional<QMarginsF> FrameBeforeFirstMap(QWidget& window);

}

}  // namespace pondmark
