#pragma once

// The screen: the whole display of the primary screen (not its work area), in twips, and the
// twips in one pixel in each direction (1440 / the screen's logical dots per inch).
// GUI thread only, with the GUI run time up.

namespace gui::Screen {

[[nodiscard]] float Width();
[[nodiscard]] float Height();
[[nodiscard]] float TwipsPerPixelX();
[[nodiscard]] float TwipsPerPixelY();

}
