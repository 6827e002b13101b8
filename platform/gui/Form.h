#pragma once

// A form: a top-level window with a caption, an icon, a border style and the buttons of its
// title bar, measured in twips on the outside (Left, Top, Width, Height: the whole window,
// frame included) and in pixels inside (ScaleWidth, ScaleHeight: the client area).
//
// A form is loaded (Form_Load) before it is first shown, so the window is first seen as
// Form_Load left it, and unloaded (Form_Unload) when the user closes it or Unload is called.
// Enter clicks the focused button, or else the form's default button. GUI thread only; the event
// handlers run on it, inside the Qt event loop or inside Show.

#include "platform/Export.h"
#include "platform/gui/Container.h"

#include <QIcon>
#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gui {

class FormWindow;

enum class FormBorderStyle {
    vbSizable,
    vbFixedSingle,  // the user cannot resize the window, nor make it full screen; the program can resize it
};

class PONDMARK_EXPORT Form : public Container {
public:
    virtual ~Form();

    // Runs Form_Load unless the form is loaded already.
    void Load();
    // Loads the form if needed, then shows its window.
    void Show();
    // Runs Form_Unload and, unless it cancels, hides the window. Returns false when cancelled.
    // A form that is not loaded is left alone (true).
    bool Unload();
    [[nodiscard]] bool Loaded() const noexcept { return m_loaded; }

    [[nodiscard]] std::u16string Caption() const;
    void Caption(std::u16string_view value);
    void Icon(const QIcon& icon);

    // Set before the window is first shown: a window manager reads them when it maps it.
    void BorderStyle(FormBorderStyle value);
    [[nodiscard]] FormBorderStyle BorderStyle() const noexcept { return m_borderStyle; }
    void MinButton(bool value);
    void MaxButton(bool value);

    // The whole window, in twips. The frame's size is the one the window has now; before the
    // window is first shown, the one that the window manager said on Load it would give it (none
    // without a window manager). Setting Width to Width - ScaleWidth * TwipsPerPixelX + w gives
    // a client area w pixels wide whatever the frame is.
    [[nodiscard]] float Left() const;
    void Left(float value);
    [[nodiscard]] float Top() const;
    void Top(float value);
    [[nodiscard]] float Width() const;
    void Width(float value);
    [[nodiscard]] float Height() const;
    void Height(float value);

    QWidget& ClientArea() override;
    Form& OwnerForm() override { return *this; }
    // The top-level widget (the same as the client area: Qt keeps the frame outside it).
    [[nodiscard]] QWidget& Window() const noexcept;

    // The button that Enter clicks; set by CommandButton::Default.
    void DefaultButton(QPushButton* button) noexcept;
    [[nodiscard]] QPushButton* DefaultButton() const noexcept { return m_defaultButton.data(); }

protected:
    Form();

    // The form's events. Form_Unload may set Cancel to a non-zero value to keep the form.
    virtual void Form_Load() { }
    virtual void Form_Unload(std::int16_t& Cancel) { static_cast<void>(Cancel); }

private:
    friend class FormWindow;
    void ApplyWindowFlags();
    void ApplyBorder();
    // The functions and title bar buttons, told to the window manager (X11's Motif hints).
    void TellWindowManager();
    // The frame's extra width and height around the client area, in pixels (Qt's logical
    // pixels: fractions of one where Qt scales).
    [[nodiscard]] QSizeF FrameExtra() const;
    // Where the window's inside lies from its outside's top-left, as Qt's position is to be read.
    [[nodiscard]] QPointF InsideOffset() const;

    std::unique_ptr<FormWindow> m_window;
    std::optional<QMarginsF> m_frameBeforeMap;
    QPointer<QPushButton> m_defaultButton;
    FormBorderStyle m_borderStyle { FormBorderStyle::vbSizable };
    bool m_minButton { true };
    bool m_maxButton { true };
    bool m_loaded { false };
};

}
