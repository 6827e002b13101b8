#include "platform/gui/CommandButton.h"

#include "platform/gui/Form.h"
#include "platform/gui/HandlerGuard.h"
#include "platform/gui/qt/Native_p.h"
#include "platform/gui/qt/QtText.h"

#include <QPushButton>

#include <memory>
#include <utility>

namespace pondmark {

namespace gui {

namespace {

QPushButton& Button(const Control& control)
{
    return static_cast<QPushButton&>(*control.NativePart().raw);
}

}

CommandButton::CommandButton(Container& container, const Placement& design)
    : Control(container, std::make_unique<Native>(std::make_unique<QPushButton>()), design)
{
    // The handler is read when the click comes, so OnClick may be called at any time.
    QObject::connect(&Button(*this), &QPushButton::clicked, &Button(*this), [this] { RaiseClick(); });
}

CommandButton::~CommandButton()
{
    if (Default())
        OwnerForm().DefaultButton(nullptr);
}

std::u16string CommandButton::Caption() const
{
    return FromQString(Button(*this).text());
}

void CommandButton::Caption(std::u16string_view value)
{
    // Qt reads "&C" as the access key C, and "&&" as a plain ampersand, as the caption means.
    Button(*this).setText(ToQString(value));
}

void CommandButton::Default(bool value)
{
    Button(*this).setDefault(value);
    if (value) {
        CommandButton* previous = OwnerForm().DefaultButton();
        if (previous && previous != this)
            Button(*previous).setDefault(false);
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
    Button(*this).setFocus(Qt::OtherFocusReason);
}

void CommandButton::RaiseClick()
{
    InvokeHandler(m_click);
}

}

}  // namespace pondmark
