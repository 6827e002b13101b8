/*
 * Reports no known frame, so Form counts it as zero until the window is visible.
 */
#include "platform/gui/qt/FrameExtents_p.h"

namespace pondmark {

namespace gui {

std::optional<QMarginsF> FrameBeforeFirstMap(QWidget& window)
{
    static_cast<void>(window);
    return std::nullopt;
}

}

}  // namespace pondmark
