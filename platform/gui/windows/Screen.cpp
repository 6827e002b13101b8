#include "platform/gui/Screen.h"

#include "platform/gui/Twips.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

// The program is aware of each screen's DPI (its manifest), so the system's metrics are in the
// screen's own pixels and the twips in a pixel follow the screen's logical resolution (10 at
// 150 %, 144 dpi).

namespace pondmark {

namespace gui::Screen {

float TwipsPerPixelX()
{
    return TwipsPerInch / static_cast<float>(detail::ScreenDpiX());
}

float TwipsPerPixelY()
{
    return TwipsPerInch / static_cast<float>(detail::ScreenDpiY());
}

float Width()
{
    return PixelsToTwips(::GetSystemMetrics(SM_CXSCREEN), TwipsPerPixelX());
}

float Height()
{
    return PixelsToTwips(::GetSystemMetrics(SM_CYSCREEN), TwipsPerPixelY());
}

}

}  // namespace pondmark
