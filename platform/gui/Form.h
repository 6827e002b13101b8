#pragma once

// A form: a top-level window with a caption, an icon, a border style and the buttons of its
// title bar, measured in twips on the outside (Left, Top, Width, Height: the whole window,
// frame included) and in pixels inside (ScaleWidth, ScaleHeight: the client area).
//
// A form is loaded (Form_Load) before it is first shown, so the window is first seen as
// Form_Load left it, and unloaded (Form_Unload) when the user closes it or Unload is called.
// Enter clicks the focused button, or else the form's default button. GUI thread only; the event
// handlers run on it, inside the event loop or inside Show.
//
// The window itself is the adapter's (Native): a top-level widget with the Qt adapter, a
// top-level window of the system's with the Win32 one.

#include "platform/Export.h"
#include "platform/gui/Container.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pondmark {

namespace gui {

class CommandButton;

enum class FormBorderStyle {
    vbSizable,
    vbFixedSingle,  // the user cannot resize the window, nor make it full screen; the program can resize it
};

class PONDMARK_EXPORT Form : public Container {
public:
    struct Native;  // the adapter's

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
    // The icon that the program carries under `resourceName`, in every size it has (a Qt
    // resource folder :/NAME/ of PNG files; a Windows icon resource NAME).
    void Icon(std::u16string_view resourceName);

    // Set before the window is first shown: a window manager reads them when it maps it.
    void BorderStyle(FormBorderStyle value);
    [[nodiscard]] FormBorderStyle BorderStyle() const noexcept { return m_borderStyle; }
    void MinButton(bool value);
    void MaxButton(bool value);
    [[nodiscard]] bool MinButton() const noexcept { return m_minButton; }
    [[nodiscard]] bool MaxButton() const noexcept { return m_maxButton; }

    // The whole window, in twips. The frame's size is the one the window has now; before the
    // window is first shown, the one that the window system said on Load it would give it
    // (none where it cannot tell). Setting Width to Width - ScaleWidth * TwipsPerPixelX + w gives
    // a client area w pixels wide whatever the frame is.
    [[nodiscard]] float Left() const;
    void Left(float value);
    [[nodiscard]] float Top() const;
    void Top(float value);
    [[nodiscard]] float Width() const;
    void Width(float value);
    [[nodiscard]] float Height() const;
    void Height(float value);

    Form& OwnerForm() override { return *this; }

    // The button that Enter clicks; set by CommandButton::Default.
    void DefaultButton(CommandButton* button) noexcept { m_defaultButton = button; }
    [[nodiscard]] CommandButton* DefaultButton() const noexcept { return m_defaultButton; }

    // The adapter's part, for the adapter's own files (and for tests, through the adapter's
    // header).
    [[nodiscard]] Native& NativePart() const noexcept { return *m_native; }

protected:
    Form();

    // The form's events. Form_Unload may set Cancel to a non-zero value to keep the form.
    virtual void Form_Load() { }
    virtual void Form_Unload(std::int16_t& Cancel) { static_cast<void>(Cancel); }

private:
    std::unique_ptr<Native> m_native;
    CommandButton* m_defaultButton { nullptr };  // a control of this form; it clears this as it goes
    FormBorderStyle m_borderStyle { FormBorderStyle::vbSizable };
    bool m_minButton { true };
    bool m_maxButton { true };
    bool m_loaded { false };
};

}

}  // namespace pondmark
