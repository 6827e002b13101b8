/*
 * Gives no answer, so an unshown form counts its frame as zero.
 */
#include "platform/gui/FrameExtents_p.h"

namespace gui {

std::optional<QMargins> FrameBeforeFirstMap(QWidget& window)
{
    static_cast<void>(window);
    return std::nullopt;
}

}
