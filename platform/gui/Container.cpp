/*
 * Reports the client widget's current pixel size as floating-point scale units.
 */
#include "platform/gui/Container.h"

#include <QWidget>

namespace gui {

float Container::ScaleWidth()
{
    return static_cast<float>(ClientArea().width());
}

float Container::ScaleHeight()
{
    return static_cast<float>(ClientArea().height());
}

}
