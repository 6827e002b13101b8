#pragma once

// The part that every control shares: its placement in the container's scale (pixels), and
// whether it is enabled and visible. A control owns its Qt widget, which is a child of the
// container's client area. GUI thread only.

#include "platform/Export.h"
#include "platform/gui/Twips.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace gui {

class Container;
class Form;

class PONDMARK_EXPORT Control {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    [[nodiscard]] float Left() const;
    void Left(float value);
    [[nodiscard]] float Top() const;
    void Top(float value);
    [[nodiscard]] float Width() const;
    void Width(float value);
    [[nodiscard]] float Height() const;
    void Height(float value);
    void Move(float left, float top, float width, float height);

    [[nodiscard]] bool Enabled() const;
    void Enabled(bool value);
    [[nodiscard]] bool Visible() const;
    void Visible(bool value);

    // The form the control lies on.
    [[nodiscard]] Form& OwnerForm() const noexcept { return m_form; }
    // The real widget, for what the adapter does not cover (tests drive it with real events).
    [[nodiscard]] QWidget& Widget() const noexcept { return *m_raw; }

protected:
    // Takes `widget` into the container's client area at `design`, a placement in twips that is
    // turned into pixels at the screen's twips per pixel.
    Control(Container& container, std::unique_ptr<QWidget> widget, const Placement& design);

private:
    Form& m_form;
    QWidget* m_raw;  // never null: the widget lives as long as the control
    // Whether it is still there: if the container's widget goes first, Qt deletes this one with it.
    QPointer<QWidget> m_widget;
};

}
