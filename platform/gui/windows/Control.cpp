/*
 * Carries out a control's properties directly on its child window. The constructor ties the window
 * to its object by a window property, then places it from a design in twips and gives it its font.
 * From then on position and size are in pixels of the parent's client area and are read back from
 * the window at each call, so no copy can go stale. The enabled state is the exception: it is kept
 * in the native part, because the window's own state may differ from it.
 */
#include "platform/gui/Control.h"

#include "platform/gui/Container.h"
#include "platform/gui/Screen.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

#include <algorithm>
#include <utility>

namespace pondmark {

namespace gui {

namespace {

// A value in the container's scale (pixels) to whole pixels.
int ToPixels(float value)
{
    return TwipsToPixels(value, 1.0f);
}

// Mapping two points converts both corners of the rectangle at once, from screen to the parent's
// client coordinates. With the parent's client area at screen (100, 50), a window at screen (120,
// 80) gives left 20 and top 30.
RECT PlacementInParent(::HWND window)
{
    RECT rect {};
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

}

void Control::Native::ApplyFont(int dpi)
{
    detail::UniqueFont made = detail::MakeFont(fontDescription, dpi);
    // If no font could be made, the window keeps the one it has.
    if (!made)
        return;
    ::SendMessageW(window.get(), WM_SETFONT, reinterpret_cast<WPARAM>(made.get()), 1);
    font = std::move(made);  // the one it replaces is no longer the window's
}

void Control::Native::ApplyEnabled()
{
    const ::HWND handle = window.get();
    ::EnableWindow(handle, enabled || readableWhenDisabled ? 1 : 0);
    // A box with enabled false and readableWhenDisabled true keeps an enabled window, so Tab would
    // still stop there if this bit stayed set.
    LONG_PTR style = ::GetWindowLongPtrW(handle, GWL_STYLE);
    style = enabled ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP);
    ::SetWindowLongPtrW(handle, GWL_STYLE, style);
    // One that is disabled while it has the focus hands it on, as a disabled window does.
    if (!enabled && ::GetFocus() == handle) {
        const ::HWND form = ::GetAncestor(handle, GA_ROOT);
        // The tab stop is already cleared here, so the search passes over this control; when it
        // finds no other, the form itself takes the focus.
        const ::HWND next = ::GetNextDlgTabItem(form, handle, 0);
        ::SetFocus(next && next != handle ? next : form);
    }
}

Control::Control(Container& container, std::unique_ptr<Native> native, const Placement& design)
    : m_form(container.OwnerForm())
    , m_native(std::move(native))
{
    const ::HWND window = m_native->window.get();
    ::SetPropW(window, detail::kControlProperty, this);
    const float twipsPerPixelX = Screen::TwipsPerPixelX();
    const float twipsPerPixelY = Screen::TwipsPerPixelY();
    // Each control above those made before it, as they are drawn: a later one covers an
    // earlier one where they overlap.
    ::SetWindowPos(window, HWND_TOP, TwipsToPixels(design.left, twipsPerPixelX), TwipsToPixels(design.top, twipsPerPixelY),
                   TwipsToPixels(design.width, twipsPerPixelX), TwipsToPixels(design.height, twipsPerPixelY),
                   SWP_NOACTIVATE);
    m_native->ApplyFont(detail::ScreenDpiY());
}

Control::~Control()
{
    // This runs before m_native destroys the window, so messages sent during the destruction get
    // null from ControlOf instead of a half-destroyed control.
    if (m_native->window)
        ::RemovePropW(m_native->window.get(), detail::kControlProperty);
}

float Control::Left() const
{
    return static_cast<float>(PlacementInParent(m_native->window.get()).left);
}

void Control::Left(float value)
{
    // SetWindowPos takes both coordinates, so the current top is read and passed back unchanged.
    const RECT rect = PlacementInParent(m_native->window.get());
    ::SetWindowPos(m_native->window.get(), nullptr, ToPixels(value), rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

float Control::Top() const
{
    return static_cast<float>(PlacementInParent(m_native->window.get()).top);
}

void Control::Top(float value)
{
    const RECT rect = PlacementInParent(m_native->window.get());
    ::SetWindowPos(m_native->window.get(), nullptr, rect.left, ToPixels(value), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

float Control::Width() const
{
    const RECT rect = PlacementInParent(m_native->window.get());
    return static_cast<float>(rect.right - rect.left);
}

void Control::Width(float value)
{
    // The height is passed back as it is, and a negative width becomes 0.
    const RECT rect = PlacementInParent(m_native->window.get());
    ::SetWindowPos(m_native->window.get(), nullptr, 0, 0, std::max(0, ToPixels(value)), rect.bottom - rect.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

float Control::Height() const
{
    const RECT rect = PlacementInParent(m_native->window.get());
    return static_cast<float>(rect.bottom - rect.top);
}

void Control::Height(float value)
{
    const RECT rect = PlacementInParent(m_native->window.get());
    ::SetWindowPos(m_native->window.get(), nullptr, 0, 0, rect.right - rect.left, std::max(0, ToPixels(value)),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::Move(float left, float top, float width, float height)
{
    ::SetWindowPos(m_native->window.get(), nullptr, ToPixels(left), ToPixels(top), std::max(0, ToPixels(width)),
                   std::max(0, ToPixels(height)), SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Control::Enabled() const
{
    return m_native->enabled;
}

void Control::Enabled(bool value)
{
    m_native->enabled = value;
    m_native->ApplyEnabled();
}

bool Control::Visible() const
{
    // The window's own style bit, so a control on a form that is still hidden already counts as
    // visible.
    return (::GetWindowLongPtrW(m_native->window.get(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void Control::Visible(bool value)
{
    ::ShowWindow(m_native->window.get(), value ? SW_SHOWNA : SW_HIDE);
}

void Control::AccessibleName(std::u16string_view value)
{
    // TODO: the name for assistive technologies (IAccPropServices::SetHwndPropStr with
    // PROPID_ACC_NAME); Windows' own name of a box is the label before it, and this form has none.
    static_cast<void>(value);
}

}

}  // namespace pondmark
