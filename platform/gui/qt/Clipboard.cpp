/*
 * Moves text between the program and the system clipboard through Qt. SetText and GetText check
 * the format before they touch the clipboard, so any format but vbCFText raises
 * InvalidProcedureCall and leaves the contents as they were.
 */
#include "platform/gui/Clipboard.h"

#include "platform/gui/qt/QtText.h"
#include "platform/runtime/RuntimeError.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pondmark {

namespace gui::Clipboard {

namespace {

QClipboard& SystemClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A null clipboard becomes a runtime error here, so the callers can use the reference
    // directly.
    if (!clipboard)
        runtime::Raise(runtime::ErrorNumber::ObjectVariableNotSet);
    return *clipboard;
}

void RequireText(std::int32_t format)
{
    if (format != vbCFText)
        runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall);
}

}

void SetText(std::u16string_view text, std::int32_t format)
{
    RequireText(format);
    SystemClipboard().setText(ToQString(text), QClipboard::Clipboard);
}

std::u16string GetText(std::int32_t format)
{
    RequireText(format);
    return FromQString(SystemClipboard().text(QClipboard::Clipboard));
}

void Clear()
{
    SystemClipboard().clear(QClipboard::Clipboard);
}

}

}  // namespace pondmark
