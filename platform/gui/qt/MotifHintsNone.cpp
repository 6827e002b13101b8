/*
 * Satisfies the hint call with a no-op that leaves the window untouched.
 */
#include "platform/gui/qt/MotifHints_p.h"

namespace pondmark {

namespace gui {

void TellWindowManager(QWidget& window, const WindowFunctions& functions)
{
    static_cast<void>(window);
    static_cast<void>(functions);
}

}

}  // namespace pondmark
