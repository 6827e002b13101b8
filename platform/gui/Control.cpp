#include "platform/gui/Control.h"

#include "platform/gui/Container.h"
#include "platform/gui/Screen.h"

#include <algorithm>

namespace gui {

namespace {

int ToPixels(float value)
{
    return TwipsToPixels(value, 1.0f);
}

}

Control::Control(Container& container, std::unique_ptr<QWidget> widget, const Placement& design)
    : m_form(container.OwnerForm())
    , m_widget(widget.get())
{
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
    delete m_widget.data();
}

float Control::Left() const
{
    return static_cast<float>(m_widget->x());
}

void Control::Left(float value)
{
    m_widget->move(ToPixels(value), m_widget->y());
}

float Control::Top() const
{
    return static_cast<float>(m_widget->y());
}

void Control::Top(float value)
{
    m_widget->move(m_widget->x(), ToPixels(value));
}

float Control::Width() const
{
    return static_cast<float>(m_widget->width());
}

void Control::Width(float value)
{
    m_widget->resize(std::max(0, ToPixels(value)), m_widget->height());
}

float Control::Height() const
{
    return static_cast<float>(m_widget->height());
}

void Control::Height(float value)
{
    m_widget->resize(m_widget->width(), std::max(0, ToPixels(value)));
}

void Control::Move(float left, float top, float width, float height)
{
    m_widget->setGeometry(ToPixels(left), ToPixels(top), std::max(0, ToPixels(width)), std::max(0, ToPixels(height)));
}

bool Control::Enabled() const
{
    return m_widget->isEnabled();
}

void Control::Enabled(bool value)
{
    m_widget->setEnabled(value);
}

bool Control::Visible() const
{
    return !m_widget->isHidden();
}

void Control::Visible(bool value)
{
    m_widget->setVisible(value);
}

}
