/*
 * Places a Qt widget inside a container's client area and passes position, size, enabled state and
 * visibility on to it. The widget itself holds these values, so a getter reads what Qt has now,
 * after rounding to whole pixels. The design placement comes in twips, while later positions and
 * sizes are in pixels.
 */
#include "platform/gui/Control.h"

#include "platform/gui/Container.h"
#include "platform/gui/Screen.h"
#include "platform/gui/qt/Native_p.h"
#include "platform/gui/qt/QtText.h"
#include "platform/gui/qt/QtWidgets.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace pondmark {

namespace gui {

namespace {

// A value in the container's scale (pixels) to Qt's whole pixels.
int ToPixels(float value)
{
    // One twip per pixel leaves the value as it is, so only the rounding remains.
    return TwipsToPixels(value, 1.0f);
}

}

Control::Control(Container& container, std::unique_ptr<Native> native, const Placement& design)
    : m_form(container.OwnerForm())
    , m_native(std::move(native))
{
    QWidget& widget = *m_native->raw;
    // Qt hides a widget when its parent changes and reads its position relative to the parent, so
    // this comes before setGeometry and show.
    widget.setParent(&container.Client().widget());
    const float twipsPerPixelX = Screen::TwipsPerPixelX();
    const float twipsPerPixelY = Screen::TwipsPerPixelY();
    // At 15 twips per pixel, a design.left of 1500 gives x = 100.
    widget.setGeometry(TwipsToPixels(design.left, twipsPerPixelX), TwipsToPixels(design.top, twipsPerPixelY),
                       TwipsToPixels(design.width, twipsPerPixelX), TwipsToPixels(design.height, twipsPerPixelY));
    // Shown with its container: a child that is not hidden explicitly appears with its window.
    widget.show();
}

// The native part deletes the widget if Qt has not already (with the container's widget).
Control::~Control() = default;

float Control::Left() const
{
    return static_cast<float>(m_native->raw->x());
}

void Control::Left(float value)
{
    m_native->raw->move(ToPixels(value), m_native->raw->y());
}

float Control::Top() const
{
    return static_cast<float>(m_native->raw->y());
}

void Control::Top(float value)
{
    m_native->raw->move(m_native->raw->x(), ToPixels(value));
}

float Control::Width() const
{
    return static_cast<float>(m_native->raw->width());
}

void Control::Width(float value)
{
    // A width of -5 becomes 0; Left and Top let negative values through.
    m_native->raw->resize(std::max(0, ToPixels(value)), m_native->raw->height());
}

float Control::Height() const
{
    return static_cast<float>(m_native->raw->height());
}

void Control::Height(float value)
{
    m_native->raw->resize(m_native->raw->width(), std::max(0, ToPixels(value)));
}

void Control::Move(float left, float top, float width, float height)
{
    m_native->raw->setGeometry(ToPixels(left), ToPixels(top), std::max(0, ToPixels(width)), std::max(0, ToPixels(height)));
}

bool Control::Enabled() const
{
    return m_native->raw->isEnabled();
}

void Control::Enabled(bool value)
{
    m_native->raw->setEnabled(value);
}

bool Control::Visible() const
{
    // isHidden looks at the control's own state, so this is true even before the form is shown,
    // when Qt's isVisible would still say false.
    return !m_native->raw->isHidden();
}

void Control::Visible(bool value)
{
    m_native->raw->setVisible(value);
}

void Control::AccessibleName(std::u16string_view value)
{
    m_native->raw->setAccessibleName(ToQString(value));
}

QWidget& WidgetOf(const Control& control) noexcept
{
    return *control.NativePart().raw;
}

}

}  // namespace pondmark
