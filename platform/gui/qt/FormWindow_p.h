#pragma once

// The Qt adapter's form: its top-level widget, which turns the user's close into the form's
// unload and Enter into a click of the default button, and keeps what the window manager said
// about the frame before the first map. GUI thread only.

#include "platform/gui/Form.h"

#include <QMargins>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QCloseEvent;
class QEvent;
class QKeyEvent;

namespace pondmark {

namespace gui {

struct Form::Native final : QWidget {
    explicit Native(Form& owner) : form(owner) { }

    void ApplyWindowFlags();
    void ApplyBorder();
    // The functions and title bar buttons, told to the window manager (X11's Motif hints).
    void TellWindowManager();
    // The frame's extra width and height around the client area, in pixels (Qt's logical
    // pixels: fractions of one where Qt scales).
    [[nodiscard]] QSizeF FrameExtra() const;
    // Where the window's inside lies from its outside's top-left, as Qt's position is to be read.
    [[nodiscard]] QPointF InsideOffset() const;

    Form& form;
    std::optional<QMarginsF> frameBeforeMap;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}

}  // namespace pondmark
