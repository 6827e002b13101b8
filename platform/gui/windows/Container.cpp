#include "platform/gui/Container.h"

#include "platform/gui/CommandButton.h"
#include "platform/gui/TextBox.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

#include <utility>

namespace pondmark {

namespace gui {

Container::Container() = default;

Container::~Container() = default;

void Container::Client(std::unique_ptr<ClientArea> area) noexcept
{
    m_client = std::move(area);
}

float Container::ScaleWidth() const
{
    RECT client {};
    ::GetClientRect(m_client->window, &client);
    return static_cast<float>(client.right - client.left);
}

float Container::ScaleHeight() const
{
    RECT client {};
    ::GetClientRect(m_client->window, &client);
    return static_cast<float>(client.bottom - client.top);
}

namespace detail {

Control* ControlOf(::HWND window) noexcept
{
    if (!window)
        return nullptr;
    return static_cast<Control*>(::GetPropW(window, kControlProperty));
}

namespace {

// A button of the form whose control identifier is `id`, at any depth (the dialog manager
// names the default button by its identifier only).
CommandButton* ButtonWithId(::HWND window, int id)
{
    struct Search {
        int id;
        CommandButton* found;
    } search { id, nullptr };
    ::EnumChildWindows(
        ::GetAncestor(window, GA_ROOT),
        [](::HWND child, LPARAM data) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(data);
            if (::GetDlgCtrlID(child) != wanted.id)
                return 1;
            wanted.found = dynamic_cast<CommandButton*>(ControlOf(child));
            return wanted.found ? 0 : 1;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}

bool HandleContainerMessage(::HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_COMMAND: {
        if (HIWORD(wParam) != BN_CLICKED)
            return false;
        const auto from = reinterpret_cast<::HWND>(lParam);
        CommandButton* button = from ? dynamic_cast<CommandButton*>(ControlOf(from)) : ButtonWithId(window, LOWORD(wParam));
        if (!button || !button->Enabled() || !button->Visible())
            return false;
        button->RaiseClick();
        result = 0;
        return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        // A box that is disabled only to stay out of the focus: the window's own text on the
        // window's own background, not the field of a box that takes typing.
        const auto* box = dynamic_cast<TextBox*>(ControlOf(reinterpret_cast<::HWND>(lParam)));
        if (!box || box->Enabled() || !box->ReadableWhenDisabled())
            return false;
        const auto context = reinterpret_cast<::HDC>(wParam);
        ::SetTextColor(context, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(context, ::GetSysColor(COLOR_3DFACE));
        result = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_3DFACE));
        return true;
    }
    default:
        return false;
    }
}

}

}

}  // namespace pondmark
