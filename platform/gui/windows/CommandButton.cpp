#include "platform/gui/CommandButton.h"

#include "platform/gui/Container.h"
#include "platform/gui/Form.h"
#include "platform/gui/HandlerGuard.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

// A command button is the system's BUTTON: "&C" in its caption is its access key as the system
// reads it, and the form's default one has the default push button's look and is the one that
// Enter clicks through the dialog manager (the form answers DM_GETDEFID with it).

namespace pondmark {

namespace gui {

namespace {

// Each button's control identifier, unique in the program, so that the dialog manager's
// WM_COMMAND names one button only. Above IDOK to IDHELP, which the dialog manager sends of
// its own accord.
int NextButtonId() noexcept
{
    static int next = 1000;
    return next++;
}

::HWND MakeButton(::HWND parent)
{
    return ::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | BS_PUSHBUTTON,
                             0, 0, 0, 0, parent, reinterpret_cast<::HMENU>(static_cast<std::intptr_t>(NextButtonId())),
                             ::GetModuleHandleW(nullptr), nullptr);
}

void DefaultLook(const CommandButton& button, bool value)
{
    ::SendMessageW(button.NativePart().window.get(), BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 1);
}

}

CommandButton::CommandButton(Container& container, const Placement& design)
    : Control(container, std::make_unique<Native>(MakeButton(container.Client().window)), design)
{
}

CommandButton::~CommandButton()
{
    if (Default())
        OwnerForm().DefaultButton(nullptr);
}

std::u16string CommandButton::Caption() const
{
    const ::HWND window = NativePart().window.get();
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(std::max(0, length)) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return { text.begin(), text.begin() + std::max(0, copied) };
}

void CommandButton::Caption(std::u16string_view value)
{
    // The system reads "&C" as the access key C, and "&&" as a plain ampersand, as the caption means.
    const std::wstring text(value.begin(), value.end());
    ::SetWindowTextW(NativePart().window.get(), text.c_str());
}

void CommandButton::Default(bool value)
{
    DefaultLook(*this, value);
    if (value) {
        CommandButton* previous = OwnerForm().DefaultButton();
        if (previous && previous != this)
            DefaultLook(*previous, false);
        OwnerForm().DefaultButton(this);
    }
    else if (Default())
        OwnerForm().DefaultButton(nullptr);
}

bool CommandButton::Default() const
{
    return OwnerForm().DefaultButton() == this;
}

void CommandButton::OnClick(std::function<void()> handler)
{
    m_click = std::move(handler);
}

void CommandButton::SetFocus()
{
    ::SetFocus(NativePart().window.get());
}

void CommandButton::RaiseClick()
{
    InvokeHandler(m_click);
}

}

}  // namespace pondmark
