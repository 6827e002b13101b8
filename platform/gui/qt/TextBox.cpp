#include "platform/gui/TextBox.h"

#include "platform/gui/qt/Native_p.h"
#include "platform/gui/qt/QtText.h"
#include "platform/gui/qt/QtWidgets.h"

#include <QLineEdit>
#include <QPalette>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

#include <memory>

namespace pondmark {

namespace gui {

namespace {

std::unique_ptr<QWidget> MakeEditor(bool multiLine)
{
    if (!multiLine)
        return std::make_unique<QLineEdit>();
    auto editor = std::make_unique<QTextEdit>();
    editor->setAcceptRichText(false);
    editor->setTabChangesFocus(true);
    // The box shows what fits, as a classic text box does, without scroll bars of its own.
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A small inner margin, so that a line of large type fits a box only a little taller.
    editor->document()->setDocumentMargin(1.0);
    return editor;
}

Qt::Alignment ToQt(AlignmentConstants alignment)
{
    switch (alignment) {
    case AlignmentConstants::vbRightJustify:
        return Qt::AlignRight;
    case AlignmentConstants::vbCenter:
        return Qt::AlignHCenter;
    case AlignmentConstants::vbLeftJustify:
        break;
    }
    return Qt::AlignLeft;
}

}

TextBox::TextBox(Container& container, const Placement& design, bool multiLine)
    : Control(container, std::make_unique<Native>(MakeEditor(multiLine)), design)
    , m_multiLine(multiLine)
{
}

std::u16string TextBox::Text() const
{
    if (auto* editor = qobject_cast<QTextEdit*>(&WidgetOf(*this)))
        return FromQString(editor->toPlainText());
    return FromQString(static_cast<QLineEdit&>(WidgetOf(*this)).text());
}

void TextBox::Text(std::u16string_view value)
{
    if (auto* editor = qobject_cast<QTextEdit*>(&WidgetOf(*this))) {
        editor->setPlainText(ToQString(value));
        return;
    }
    static_cast<QLineEdit&>(WidgetOf(*this)).setText(ToQString(value));
}

bool TextBox::Locked() const
{
    if (auto* editor = qobject_cast<QTextEdit*>(&WidgetOf(*this)))
        return editor->isReadOnly();
    return static_cast<QLineEdit&>(WidgetOf(*this)).isReadOnly();
}

void TextBox::Locked(bool value)
{
    if (auto* editor = qobject_cast<QTextEdit*>(&WidgetOf(*this))) {
        editor->setReadOnly(value);
        return;
    }
    static_cast<QLineEdit&>(WidgetOf(*this)).setReadOnly(value);
}

void TextBox::Alignment(AlignmentConstants value)
{
    m_alignment = value;
    if (auto* editor = qobject_cast<QTextEdit*>(&WidgetOf(*this))) {
        // The document's default option applies to every paragraph, also to text set later.
        QTextOption option = editor->document()->defaultTextOption();
        option.setAlignment(ToQt(value));
        editor->document()->setDefaultTextOption(option);
        return;
    }
    static_cast<QLineEdit&>(WidgetOf(*this)).setAlignment(ToQt(value) | Qt::AlignVCenter);
}

void TextBox::Font(const FontDescription& wanted)
{
    WidgetOf(*this).setFont(ToQFont(wanted));
}

void TextBox::ReadableWhenDisabled(bool value)
{
    m_readableWhenDisabled = value;
    // The disabled box's text in the window's own text colour on the window's own background:
    // full contrast, in a sunken box with no field of its own that would invite typing. The
    // colours are those of the style in use, so a dark style stays dark.
    QWidget& box = WidgetOf(*this);
    if (!value) {
        box.setPalette(QPalette());  // the parent's again
        return;
    }
    QPalette palette = box.palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::WindowText));
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Window));
    box.setPalette(palette);
}

}

}  // namespace pondmark
