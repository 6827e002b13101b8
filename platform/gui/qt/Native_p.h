#pragma once

// The Qt adapter's native parts of the neutral classes: a control is a widget, a container's
// client area is the widget its controls are children of, and a form is its top-level widget
// (FormWindow.h). GUI thread only.

#include "platform/gui/Container.h"
#include "platform/gui/Control.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace pondmark {

namespace gui {

struct Control::Native {
    explicit Native(std::unique_ptr<QWidget> owned) : widget(owned.get()), raw(owned.release()) { }
    // Deletes the widget unless Qt did already: a child goes with its parent, and the
    // container's widget may go first.
    ~Native() { delete widget.data(); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    QPointer<QWidget> widget;
    QWidget* raw;  // never null: the widget lives as long as the control
};

struct ClientArea {
    // The widget, brought up to date first where it follows another's geometry.
    std::function<QWidget&()> widget;
};

}

}  // namespace pondmark
