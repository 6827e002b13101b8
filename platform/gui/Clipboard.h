#pragma once

// The system clipboard (on X11 the CLIPBOARD selection). GUI thread only, with the GUI run time
// up (a QApplication, or on Windows the program's own thread). With the Qt adapter on X11 the
// text stays offered by this process: other programs read it while the event loop runs, and a
// clipboard manager, if one runs, keeps it after the program ends.

#include "platform/Export.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pondmark {

namespace gui::Clipboard {

// Clipboard formats. Text is the default one; it carries Unicode text, which other programs
// receive as UTF-8 (UTF8_STRING, text/plain;charset=utf-8), as CF_UNICODETEXT, or in their own
// locale's encoding.
inline constexpr std::int32_t vbCFText = 1;

// Replaces the clipboard's contents with `text` in `format`. Raises InvalidProcedureCall for a
// format other than text.
PONDMARK_EXPORT void SetText(std::u16string_view text, std::int32_t format = vbCFText);
// The clipboard's text, the empty text when it holds none. Raises InvalidProcedureCall for a
// format other than text.
[[nodiscard]] PONDMARK_EXPORT std::u16string GetText(std::int32_t format = vbCFText);
PONDMARK_EXPORT void Clear();

}

}  // namespace pondmark
