#pragma once

// The role that assistive technologies are told a widget has, where Qt's own choice for the
// widget's class is wrong for what the adapter makes of it: a form's top-level widget is a plain
// QWidget, which Qt presents as a filler, and a picture box's frame would be presented as a
// frame, the role of a top-level window. GUI thread only; set before the widget is first shown.

#include <QAccessible>

class QWidget;

namespace pondmark {

namespace gui {

void SetAccessibleRole(QWidget& widget, QAccessible::Role role);

}

}  // namespace pondmark
