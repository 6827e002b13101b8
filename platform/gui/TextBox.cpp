/*
 * Puts one interface over two Qt editors, a QLineEdit for a single line and a QTextEdit for
 * several. The constructor's flag picks the editor, which is handed to Control with the container
 * and placement. Afterwards the text, read-only and alignment code asks the widget which kind it
 * is by qobject_cast; a failed cast is taken to mean QLineEdit, so a third kind of editor would
 * need its own branch. Text and read-only state live in the editor alone, while the alignment is
 * also kept in a member for its getter.
 */
#include "platform/gui/TextBox.h"

#include "platform/gui/QtText.h"

#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

#include <memory>

namespace gui {

namespace {

std::unique_ptr<QWidget> MakeEditor(bool multiLine)
{
    if (!multiLine)
        return std::make_unique<QLineEdit>();
    auto editor = std::make_unique<QTextEdit>();
    editor->setAcceptRichText(false);
    // Tab moves to the next control, as it does in a QLineEdit, instead of entering a tab
    // character.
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
    // Also reached by a value outside the enumeration.
    return Qt::AlignLeft;
}

}

TextBox::TextBox(Container& container, const Placement& design, bool multiLine)
    : Control(container, MakeEditor(multiLine), design)
    , m_multiLine(multiLine)
{
}

std::u16string TextBox::Text() const
{
    // Paragraphs come back joined by a single line feed, so "a\r\nb" reads back as "a\nb".
    if (auto* editor = qobject_cast<QTextEdit*>(&Widget()))
        return FromQString(editor->toPlainText());
    return FromQString(static_cast<QLineEdit&>(Widget()).text());
}

void TextBox::Text(std::u16string_view value)
{
    if (auto* editor = qobject_cast<QTextEdit*>(&Widget())) {
        editor->setPlainText(ToQString(value));
        return;
    }
    static_cast<QLineEdit&>(Widget()).setText(ToQString(value));
}

bool TextBox::Locked() const
{
    if (auto* editor = qobject_cast<QTextEdit*>(&Widget()))
        return editor->isReadOnly();
    return static_cast<QLineEdit&>(Widget()).isReadOnly();
}

void TextBox::Locked(bool value)
{
    if (auto* editor = qobject_cast<QTextEdit*>(&Widget())) {
        editor->setReadOnly(value);
        return;
    }
    static_cast<QLineEdit&>(Widget()).setReadOnly(value);
}

void TextBox::Alignment(AlignmentConstants value)
{
    m_alignment = value;
    if (auto* editor = qobject_cast<QTextEdit*>(&Widget())) {
        // The document's default option applies to every paragraph, also to text set later.
        QTextOption option = editor->document()->defaultTextOption();
        option.setAlignment(ToQt(value));
        editor->document()->setDefaultTextOption(option);
        return;
    }
    // QLineEdit takes both directions in one value, so the vertical centring goes along with every
    // horizontal choice.
    static_cast<QLineEdit&>(Widget()).setAlignment(ToQt(value) | Qt::AlignVCenter);
}

void TextBox::Font(const FontDescription& wanted)
{
    Widget().setFont(ToQFont(wanted));
}

}
