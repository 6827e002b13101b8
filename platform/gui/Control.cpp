/*
 * Puts a Qt widget into a container and maps the control's position, size and state onto it. The
 * design placement is converted from twips once, on construction; later reads and writes use the
 * container's pixels. The widget itself holds these values, so getters ask it afresh.
 */
#include "platform/gui/Control.h"

#include "platform/gui/Container.h"
#include "platform/gui/Screen.h"

#include <algorithm>

namespace gui {

namespace {

// A value in the container's scale (pixels) to Qt's whole pixels.
int ToPixels(float value)
{
    // At one twip per pixel the scale stays the same, leaving only the conversion to a whole
    // number.
    return TwipsToPixels(value, 1.0f);
}

}

Control::Control(Container& container, std::unique_ptr<QWidget> widget, const Placement& design)
    : m_form(container.OwnerForm())
    , m_raw(widget.get())
    , m_widget(widget.get())
{
    // Parent first: setParent moves the widget to the parent's origin and hides it, so geometry
    // and show must follow.
    widget->setParent(&container.ClientArea());
    const float twipsPerPixelX = Screen::TwipsPerPixelX();
    const float twipsPerPixelY = Screen::TwipsPerPixelY();
    widget->setGeometry(TwipsToPixels(design.left, twipsPerPixelX), TwipsToPixels(design.top, twipsPerPixelY),
                        TwipsToPixels(design.width, twipsPerPixelX), TwipsToPixels(design.height, twipsPerPixelY));
    // Shown with its container: a child that is not hidden explicitly appears with its window.
    widget->show();
    widget.release();  // now owned by the parent widget, and deleted by ~Control if still there
}

Control::~Control()
{
    // Deleting null does nothing, which covers a widget already deleted with its parent.
    delete m_widget.data();
}

float Control::Left() const
{
    return static_cast<float>(m_raw->x());
}

void Control::Left(float value)
{
    m_raw->move(ToPixels(value), m_raw->y());
}

float Control::Top() const
{
    return static_cast<float>(m_raw->y());
}

void Control::Top(float value)
{
    m_raw->move(m_raw->x(), ToPixels(value));
}

float Control::Width() const
{
    return static_cast<float>(m_raw->width());
}

void Control::Width(float value)
{
    // A negative width becomes 0.
    m_raw->resize(std::max(0, ToPixels(value)), m_raw->height());
}

float Control::Height() const
{
    return static_cast<float>(m_raw->height());
}

void Control::Height(float value)
{
    m_raw->resize(m_raw->width(), std::max(0, ToPixels(value)));
}

void Control::Move(float left, float top, float width, float height)
{
    m_raw->setGeometry(ToPixels(left), ToPixels(top), std::max(0, ToPixels(width)), std::max(0, ToPixels(height)));
}

bool Control::Enabled() const
{
    // Also false while a parent widget is disabled, even after Enabled(true).
    return m_raw->isEnabled();
}

void Control::Enabled(bool value)
{
    m_raw->setEnabled(value);
}

bool Control::Visible() const
{
    // Tests the explicit hidden state, so a control on a form not yet shown still counts as
    // visible.
    return !m_raw->isHidden();
}

void Control::Visible(bool value)
{
    m_raw->setVisible(value);
}

}
