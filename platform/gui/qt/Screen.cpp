#include "platform/gui/Screen.h"

#include "platform/gui/Twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace pondmark {

namespace gui::Screen {

namespace {

// Qt always has a primary screen while a QGuiApplication lives (a placeholder one when every
// real screen is gone), so this is only null before the application exists.
const QScreen* Primary()
{
    return QGuiApplication::primaryScreen();
}

float TwipsPerPixel(qreal dotsPerInch)
{
    if (!(dotsPerInch > 0.0))
        return 15.0f;  // a screen that reports no resolution is taken to be the usual 96 dpi
    return TwipsPerInch / static_cast<float>(dotsPerInch);
}

}

float TwipsPerPixelX()
{
    const QScreen* screen = Primary();
    return TwipsPerPixel(screen ? screen->logicalDotsPerInchX() : 0.0);
}

float TwipsPerPixelY()
{
    const QScreen* screen = Primary();
    return TwipsPerPixel(screen ? screen->logicalDotsPerInchY() : 0.0);
}

float Width()
{
    const QScreen* screen = Primary();
    return screen ? PixelsToTwips(screen->geometry().width(), TwipsPerPixelX()) : 0.0f;
}

float Height()
{
    const QScreen* screen = Primary();
    return screen ? PixelsToTwips(screen->geometry().height(), TwipsPerPixelY()) : 0.0f;
}

}

}  // namespace pondmark
