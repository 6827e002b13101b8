#include "platform/gui/CommandButton.h"

#include "platform/gui/Form.h"
#include "platform/gui/HandlerGuard.h"
#include "platform/gui/QtText.h"

#include <QPushButton>

#include <memory>
#include <utility>

namespace gui {

CommandButton::CommandButton(Container& container, const Placement& design)
    : Control(container, std::make_unique<QPushButton>(), design)
{
    // The handler is read when the click comes, so OnClick may be called at any time.
    QObject::connect(&Button(), &QPushButton::clicked, &Button(), [this] { InvokeHandler(m_click); });
}

CommandButton::~CommandButton()
{
    if (Default())
        OwnerForm().DefaultButton(nullptr);
}

std::u16string CommandButton::Caption() const
{
    return FromQString(Button().text());
}

void CommandButton::Caption(std::u16string_view value)
{
    // Qt reads "&C" as the access key C, and "&&" as a plain ampersand, as the caption means.
    Button().setText(ToQString(value));
}

void CommandButton::Default(bool value)
{
    Button().setDefault(value);
    if (value) {
        QPushButton* previous = OwnerForm().DefaultButton();
        if (previous && previous != &Button())
            previous->setDefault(false);
        OwnerForm().DefaultButton(&Button());
    }
    else if (Default())
        OwnerForm().DefaultButton(nullptr);
}

bool CommandButton::Default() const
{
    return OwnerForm().DefaultButton() == &Button();
}

void CommandButton::OnClick(std::function<void()> handler)
{
    m_click = std::move(handler);
}

void CommandButton::SetFocus()
{
    Button().setFocus(Qt::OtherFocusReason);
}

QPushButton& CommandButton::Button() const
{
    return static_cast<QPushButton&>(Widget());
}

}
