#include "platform/gui/TextBox.h"

#include "platform/gui/Container.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <string>

// A text box is the system's EDIT control, with the sunken border of a classic text box. One
// that is disabled but stays readable (ReadableWhenDisabled) keeps its window enabled, since the
// system draws a disabled EDIT's text in grey whatever colour its parent gives it: it is made
// read-only in look (its parent's colours, Container.cpp), loses its tab stop, and refuses what
// would give it the focus or a selection (BoxProcedure), so it is never focused, typed into or
// selected, and reads at full contrast.

namespace pondmark {

namespace gui {

namespace {

constexpr UINT_PTR kBoxSubclass = 1;

DWORD AlignmentStyle(AlignmentConstants alignment)
{
    switch (alignment) {
    case AlignmentConstants::vbRightJustify:
        return ES_RIGHT;
    case AlignmentConstants::vbCenter:
        return ES_CENTER;
    case AlignmentConstants::vbLeftJustify:
        break;
    }
    return ES_LEFT;
}

LRESULT CALLBACK BoxProcedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    const Control* box = detail::ControlOf(window);
    if (!box || box->Enabled())
        return ::DefSubclassProc(window, message, wParam, lParam);
    switch (message) {
    case WM_SETFOCUS: {
        // Handed straight back (or on to the next control that takes it): no caret, no selection.
        const auto previous = reinterpret_cast<::HWND>(wParam);
        const ::HWND form = ::GetAncestor(window, GA_ROOT);
        ::HWND next = previous && previous != window && ::IsWindow(previous) ? previous : ::GetNextDlgTabItem(form, window, 0);
        ::SetFocus(next && next != window ? next : form);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        return 0;
    case WM_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        return 1;
    default:
        return ::DefSubclassProc(window, message, wParam, lParam);
    }
}

::HWND MakeBox(::HWND parent, bool multiLine, AlignmentConstants alignment, bool locked)
{
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | AlignmentStyle(alignment);
    if (multiLine)
        style |= ES_MULTILINE;  // the box shows what fits, with no scroll bars of its own
    else
        style |= ES_AUTOHSCROLL;
    if (locked)
        style |= ES_READONLY;
    const ::HWND box = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, 0, 0, 0, 0, parent, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr);
    if (box)
        ::SetWindowSubclass(box, &BoxProcedure, kBoxSubclass, 0);
    return box;
}

std::u16string WindowText(::HWND window)
{
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(std::max(0, length)) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return { text.begin(), text.begin() + std::max(0, copied) };
}

}

TextBox::TextBox(Container& container, const Placement& design, bool multiLine)
    : Control(container,
              std::make_unique<Native>(MakeBox(container.Client().window, multiLine, AlignmentConstants::vbLeftJustify, false)),
              design)
    , m_multiLine(multiLine)
{
}

std::u16string TextBox::Text() const
{
    return WindowText(NativePart().window.get());
}

void TextBox::Text(std::u16string_view value)
{
    const std::wstring text(value.begin(), value.end());
    ::SetWindowTextW(NativePart().window.get(), text.c_str());
}

bool TextBox::Locked() const
{
    return (::GetWindowLongPtrW(NativePart().window.get(), GWL_STYLE) & ES_READONLY) != 0;
}

void TextBox::Locked(bool value)
{
    ::SendMessageW(NativePart().window.get(), EM_SETREADONLY, value ? 1 : 0, 0);
}

void TextBox::Alignment(AlignmentConstants value)
{
    m_alignment = value;
    // The system takes an EDIT's alignment only when it is made: the box is made again in the
    // same place, with the same text, state and font, just above the old one, which then goes.
    Native& native = NativePart();
    const ::HWND old = native.window.get();
    RECT placed {};
    ::GetWindowRect(old, &placed);
    ::MapWindowPoints(nullptr, ::GetParent(old), reinterpret_cast<POINT*>(&placed), 2);
    const ::HWND made = MakeBox(::GetParent(old), m_multiLine, value, Locked());
    if (!made)
        return;
    const std::u16string oldText = WindowText(old);
    const std::wstring text(oldText.begin(), oldText.end());
    ::SetWindowTextW(made, text.c_str());
    ::SetWindowPos(made, old, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                   SWP_NOACTIVATE);
    if ((::GetWindowLongPtrW(old, GWL_STYLE) & WS_VISIBLE) == 0)
        ::ShowWindow(made, SW_HIDE);
    ::SetPropW(made, detail::kControlProperty, static_cast<Control*>(this));
    ::RemovePropW(old, detail::kControlProperty);
    ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(native.font.get()), 1);
    native.window.reset(made);
    native.ApplyEnabled();
}

void TextBox::Font(const FontDescription& wanted)
{
    NativePart().fontDescription = wanted;
    NativePart().ApplyFont(detail::ScreenDpiY());
}

void TextBox::ReadableWhenDisabled(bool value)
{
    m_readableWhenDisabled = value;
    NativePart().readableWhenDisabled = value;
    NativePart().ApplyEnabled();
    ::InvalidateRect(NativePart().window.get(), nullptr, 1);
}

}

}  // namespace pondmark
