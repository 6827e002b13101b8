#pragma once

// The Win32 adapter's native parts of the neutral classes: a control is a child window of the
// system's (an EDIT, a BUTTON, a picture box of the adapter's own class), a container's client
// area is the window its controls are children of, and a form is a top-level window of the
// adapter's class. A control's window has a property (kControlProperty) that points to its
// Control, a form's window its user data (GWLP_USERDATA) that points to its Form::Native, so
// that the window procedures find them.
// GUI thread only.

#include "platform/gui/Container.h"
#include "platform/gui/Control.h"
#include "platform/gui/Font.h"
#include "platform/gui/Form.h"
#include "platform/gui/windows/System_p.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace pondmark {

namespace gui {

namespace detail {

struct WindowDestroyer {
    void operator()(::HWND window) const noexcept
    {
        if (::IsWindow(window))
            ::DestroyWindow(window);
    }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<::HWND>, WindowDestroyer>;

struct FontDeleter {
    void operator()(::HFONT font) const noexcept { ::DeleteObject(font); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<::HFONT>, FontDeleter>;

struct IconDeleter {
    void operator()(::HICON icon) const noexcept { ::DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<::HICON>, IconDeleter>;

// The adapter's window classes, registered on first use.
[[nodiscard]] const wchar_t* FormClass();
[[nodiscard]] const wchar_t* PictureBoxClass();

// What a form and a picture box do alike for the controls in them: a button's click, and the
// colours of a text box. True when `message` was handled, with its result.
[[nodiscard]] bool HandleContainerMessage(::HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

inline constexpr wchar_t kControlProperty[] = L"PondmarkControl";

// The control whose window `window` is, or null (a window that is none of the adapter's).
[[nodiscard]] Control* ControlOf(::HWND window) noexcept;

// The screen's logical dots per inch, the DPI that every window of a per-monitor-aware
// program starts at on the primary screen.
[[nodiscard]] int ScreenDpiX() noexcept;
[[nodiscard]] int ScreenDpiY() noexcept;

// `wanted` as a font of the system's at `dpi`, with the first face that is installed for its
// character set (the wanted one, then the system's fallbacks for it).
[[nodiscard]] UniqueFont MakeFont(const FontDescription& wanted, int dpi);
// The font that a control has until it is given one: the system's message font, in the
// character set of the system's ANSI code page (a Japanese face on a Japanese system).
[[nodiscard]] FontDescription DefaultControlFont();

}

struct ClientArea {
    ::HWND window { nullptr };
};

struct Control::Native {
    explicit Native(::HWND made) : window(made) { }

    // The font the control's window was given, kept as long as the window, and what it was
    // made from, so that it can be made again at another DPI. Declared before the window, so
    // that it goes after it.
    detail::UniqueFont font;
    FontDescription fontDescription { detail::DefaultControlFont() };
    detail::UniqueWindow window;
    // Enabled as the program sees it. A box that stays readable while disabled keeps its window
    // enabled (the system greys a disabled EDIT's text whatever colour it is given) and refuses
    // the focus, the mouse and the keyboard instead.
    bool enabled { true };
    bool readableWhenDisabled { false };

    // Gives the window `description`'s font at `dpi`.
    void ApplyFont(int dpi);
    // The window's enabled state, tab stop and focus as `enabled` and `readableWhenDisabled` say.
    void ApplyEnabled();
};

struct Form::Native {
    explicit Native(Form& owner);
    ~Native();
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    // The user's close and Unload alike: Form_Unload, then hidden unless it cancelled.
    [[nodiscard]] bool Unload();
    // The window's styles as the border style and the title bar buttons say.
    void ApplyStyles();
    // The icons of `resourceName` at the window's DPI.
    void LoadIcons();
    // The program moved the window to a screen of another DPI: controls and fonts follow.
    void ChangeDpi(int newDpi, const RECT& suggested);

    static LRESULT CALLBACK Procedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Form& form;
    std::wstring iconResource;
    detail::UniqueIcon bigIcon;
    detail::UniqueIcon smallIcon;
    detail::UniqueWindow window;
    ::HWND focusWhenDeactivated { nullptr };
    int dpi { detail::ScreenDpiY() };
};

}

}  // namespace pondmark
