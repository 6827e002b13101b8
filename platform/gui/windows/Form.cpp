#include "platform/gui/Form.h"

#include "platform/gui/CommandButton.h"
#include "platform/gui/HandlerGuard.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Twips.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

// A form is a top-level window of the adapter's class: a caption, a system menu and, as its
// border style and buttons say, a sizing border and minimise and maximise boxes. It is made
// hidden when the form is made, so that its real frame is known (and the window placed by it)
// before it is first shown. Its keyboard is the system's dialog manager's (IsDialogMessage in
// Application's loop): Tab, the access keys, and Enter for the focused or the default button.

namespace pondmark {

namespace gui {

namespace {

constexpr wchar_t kFormClass[] = L"PondmarkForm";

Form::Native* NativeOf(::HWND window) noexcept
{
    return reinterpret_cast<Form::Native*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

std::wstring Wide(std::u16string_view text)
{
    return { text.begin(), text.end() };
}

// Every control on the form, at any depth.
std::vector<::HWND> Descendants(::HWND window)
{
    std::vector<::HWND> found;
    ::EnumChildWindows(
        window,
        [](::HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<::HWND>*>(list)->push_back(child);
            return 1;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}

namespace detail {

const wchar_t* FormClass()
{
    static const bool registered = [] {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Form::Native::Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = ::GetSysColorBrush(COLOR_3DFACE);
        windowClass.lpszClassName = kFormClass;
        return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered ? kFormClass : nullptr;
}

}

Form::Native::Native(Form& owner)
    : form(owner)
{
    // At the platform's position and size until the program sets its own.
    window.reset(::CreateWindowExW(WS_EX_CONTROLPARENT, detail::FormClass(), L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr));
    if (!window)
        return;
    ::SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    dpi = static_cast<int>(::GetDpiForWindow(window.get()));
    if (dpi <= 0)
        dpi = detail::ScreenDpiY();
}

Form::Native::~Native()
{
    // The window's last messages find no form any more.
    if (window)
        ::SetWindowLongPtrW(window.get(), GWLP_USERDATA, 0);
}

bool Form::Native::Unload()
{
    if (!form.m_loaded)
        return true;
    std::int16_t cancel = 0;
    // An untrapped error in the handler ends the program; the form counts as unloaded.
    InvokeHandler([&] { form.Form_Unload(cancel); });
    if (cancel != 0)
        return false;
    form.m_loaded = false;
    ::ShowWindow(window.get(), SW_HIDE);
    return true;
}

void Form::Native::ApplyStyles()
{
    LONG_PTR style = ::GetWindowLongPtrW(window.get(), GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    style |= WS_CAPTION | WS_SYSMENU;
    const bool sizable = form.m_borderStyle == FormBorderStyle::vbSizable;
    if (sizable)
        style |= WS_THICKFRAME;
    if (form.m_minButton)
        style |= WS_MINIMIZEBOX;
    // A window of fixed size has nothing to maximise to.
    if (form.m_maxButton && sizable)
        style |= WS_MAXIMIZEBOX;
    ::SetWindowLongPtrW(window.get(), GWL_STYLE, style);
    // The system menu offers what the frame does, no more: the system's own menu again, less
    // the commands that the window has no box or border for.
    (void)::GetSystemMenu(window.get(), 1);
    if (const ::HMENU menu = ::GetSystemMenu(window.get(), 0)) {
        if (!sizable)
            ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
        if ((style & WS_MINIMIZEBOX) == 0)
            ::DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
        if ((style & WS_MAXIMIZEBOX) == 0)
            ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        if ((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0)
            ::DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    }
    // The frame follows the styles at once; the outer size stays what it was.
    ::SetWindowPos(window.get(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Form::Native::LoadIcons()
{
    if (iconResource.empty())
        return;
    const auto load = [this](int metric) {
        const int size = ::GetSystemMetricsForDpi(metric, static_cast<UINT>(dpi));
        return detail::UniqueIcon(static_cast<::HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), iconResource.c_str(), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    };
    bigIcon = load(SM_CXICON);
    smallIcon = load(SM_CXSMICON);
    ::SendMessageW(window.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
    ::SendMessageW(window.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
}

void Form::Native::ChangeDpi(int newDpi, const RECT& suggested)
{
    if (newDpi <= 0 || newDpi == dpi)
        return;
    const int oldDpi = std::exchange(dpi, newDpi);
    const auto scale = [&](LONG value) { return static_cast<int>(::MulDiv(value, newDpi, oldDpi)); };
    for (const ::HWND child : Descendants(window.get())) {
        RECT placed {};
        ::GetWindowRect(child, &placed);
        ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&placed), 2);
        ::MoveWindow(child, scale(placed.left), scale(placed.top), scale(placed.right - placed.left),
                     scale(placed.bottom - placed.top), 1);
        if (Control* control = detail::ControlOf(child))
            control->NativePart().ApplyFont(newDpi);
    }
    ::SetWindowPos(window.get(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LoadIcons();
}

LRESULT CALLBACK Form::Native::Procedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Native* self = NativeOf(window);
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (detail::HandleContainerMessage(window, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_CLOSE:
        (void)self->Unload();
        return 0;
    case DM_GETDEFID: {
        // Enter, in IsDialogMessage, clicks the button that this names: the focused button, or
        // else the default one. (A dialog's own procedure moves the default look to a button as
        // it takes the focus, which is how the dialog manager finds it; this window is no dialog.)
        const auto* focused = dynamic_cast<CommandButton*>(detail::ControlOf(::GetFocus()));
        const CommandButton* button = focused && &focused->OwnerForm() == &self->form ? focused : self->form.DefaultButton();
        if (button)
            return MAKELRESULT(::GetDlgCtrlID(button->NativePart().window.get()), DC_HASDEFID);
        return 0;
    }
    case WM_ACTIVATE:
        // The focus goes back where it was when the window was last active, else to the first
        // control that takes it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const ::HWND focus = ::GetFocus();
            self->focusWhenDeactivated = focus && ::IsChild(window, focus) ? focus : nullptr;
        } else {
            ::HWND focus = self->focusWhenDeactivated;
            if (!focus || !::IsWindow(focus) || !::IsChild(window, focus) || !::IsWindowEnabled(focus))
                focus = ::GetNextDlgTabItem(window, nullptr, 0);
            if (focus)
                ::SetFocus(focus);
        }
        return 0;
    case WM_DPICHANGED:
        self->ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_SYSCOMMAND:
        // A form of fixed size is not maximised, whatever asks (a double click on the caption).
        if ((wParam & 0xFFF0) == SC_MAXIMIZE && self->form.m_borderStyle == FormBorderStyle::vbFixedSingle)
            return 0;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

Form::Form()
    : m_native(std::make_unique<Native>(*this))
{
    Client(std::make_unique<ClientArea>(ClientArea { m_native->window.get() }));
    m_native->ApplyStyles();
}

Form::~Form() = default;

void Form::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    Form_Load();
}

void Form::Show()
{
    Load();
    ::ShowWindow(m_native->window.get(), SW_SHOW);
    ::SetForegroundWindow(m_native->window.get());
}

bool Form::Unload()
{
    return m_native->Unload();
}

std::u16string Form::Caption() const
{
    const int length = ::GetWindowTextLengthW(m_native->window.get());
    std::wstring text(static_cast<std::size_t>(std::max(0, length)) + 1, L'\0');
    const int copied = ::GetWindowTextW(m_native->window.get(), text.data(), static_cast<int>(text.size()));
    return { text.begin(), text.begin() + std::max(0, copied) };
}

void Form::Caption(std::u16string_view value)
{
    ::SetWindowTextW(m_native->window.get(), Wide(value).c_str());
}

void Form::Icon(std::u16string_view resourceName)
{
    m_native->iconResource = Wide(resourceName);
    m_native->LoadIcons();
}

void Form::BorderStyle(FormBorderStyle value)
{
    m_borderStyle = value;
    m_native->ApplyStyles();
}

void Form::MinButton(bool value)
{
    m_minButton = value;
    m_native->ApplyStyles();
}

void Form::MaxButton(bool value)
{
    m_maxButton = value;
    m_native->ApplyStyles();
}

namespace {

RECT OuterRect(::HWND window)
{
    RECT rect {};
    ::GetWindowRect(window, &rect);
    return rect;
}

}

float Form::Left() const
{
    return PixelsToTwips(OuterRect(m_native->window.get()).left, Screen::TwipsPerPixelX());
}

void Form::Left(float value)
{
    const RECT rect = OuterRect(m_native->window.get());
    ::SetWindowPos(m_native->window.get(), nullptr, TwipsToPixels(value, Screen::TwipsPerPixelX()), rect.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

float Form::Top() const
{
    return PixelsToTwips(OuterRect(m_native->window.get()).top, Screen::TwipsPerPixelY());
}

void Form::Top(float value)
{
    const RECT rect = OuterRect(m_native->window.get());
    ::SetWindowPos(m_native->window.get(), nullptr, rect.left, TwipsToPixels(value, Screen::TwipsPerPixelY()), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

float Form::Width() const
{
    const RECT rect = OuterRect(m_native->window.get());
    return PixelsToTwips(rect.right - rect.left, Screen::TwipsPerPixelX());
}

void Form::Width(float value)
{
    const RECT rect = OuterRect(m_native->window.get());
    ::SetWindowPos(m_native->window.get(), nullptr, 0, 0, std::max(0, TwipsToPixels(value, Screen::TwipsPerPixelX())),
                   rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

float Form::Height() const
{
    const RECT rect = OuterRect(m_native->window.get());
    return PixelsToTwips(rect.bottom - rect.top, Screen::TwipsPerPixelY());
}

void Form::Height(float value)
{
    const RECT rect = OuterRect(m_native->window.get());
    ::SetWindowPos(m_native->window.get(), nullptr, 0, 0, rect.right - rect.left,
                   std::max(0, TwipsToPixels(value, Screen::TwipsPerPixelY())), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}

}  // namespace pondmark
