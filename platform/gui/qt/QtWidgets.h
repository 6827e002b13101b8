#pragma once

// The Qt adapter's widgets behind the neutral face, for what the face does not cover: tests
// drive them with real events, and a program of the Qt adapter alone may style them. GUI
// thread only.

#include "platform/Export.h"
#include "platform/gui/Font.h"

#include <QFont>
#include <QWidget>

namespace pondmark {

namespace gui {

class Control;
class Form;

// The control's widget (a QTextEdit or QLineEdit, a QPushButton, a QFrame), owned by the control.
[[nodiscard]] PONDMARK_EXPORT QWidget& WidgetOf(const Control& control) noexcept;
// The form's top-level widget (the same as its client area: Qt keeps the frame outside it).
[[nodiscard]] PONDMARK_EXPORT QWidget& WindowOf(const Form& form) noexcept;
// The font that the adapter gives a control for `wanted`, fallback faces included.
[[nodiscard]] PONDMARK_EXPORT QFont ToQFont(const FontDescription& wanted);

}

}  // namespace pondmark
