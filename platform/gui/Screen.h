#pragma once

// The screen: the whole display of the primary screen (not its work area), in twips, and the
// twips in one pixel in each direction (1440 / the screen's logical dots per inch).
// GUI thread only, with the GUI run time up.

#include "platform/Export.h"

namespace pondmark {

namespace gui::Screen {

[[nodiscard]] PONDMARK_EXPORT float Width();
[[nodiscard]] PONDMARK_EXPORT float Height();
[[nodiscard]] PONDMARK_EXPORT float TwipsPerPixelX();
[[nodiscard]] PONDMARK_EXPORT float TwipsPerPixelY();

}

}  // namespace pondmark
