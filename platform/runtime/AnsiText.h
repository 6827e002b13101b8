#pragma once

// Text (UTF-16) to and from the system's ANSI code page: the narrow encoding of the locale
// that the environment names (LC_ALL, LC_CTYPE, LANG), the C and POSIX locales, and a locale
// that is not installed, counting as UTF-8. The code page is found once, on first use, without
// touching the process's global locale; UTF-8 is converted directly, other code pages with
// iconv. Every function may be called on any thread.
//
// The two directions are each other's reverse for every byte sequence: a byte that is not
// part of a valid character becomes the lone surrogate U+DC00 + byte, and goes back to the
// same byte. A character that the code page cannot carry becomes '?', and so does a lone
// surrogate outside U+DC80..U+DCFF.

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pondmark {

namespace runtime {

[[nodiscard]] PONDMARK_EXPORT std::string ToAnsi(std::u16string_view text);
[[nodiscard]] PONDMARK_EXPORT std::u16string FromAnsi(std::span<const std::uint8_t> bytes);
[[nodiscard]] PONDMARK_EXPORT std::u16string FromAnsi(std::string_view bytes);
// The length of the longest prefix of `bytes` that does not end inside an incomplete
// multi-byte character (a sequence that more bytes could still complete).
[[nodiscard]] PONDMARK_EXPORT std::size_t CompleteCharacterPrefix(std::span<const std::uint8_t> bytes);
// The code page's name, as iconv knows it ("UTF-8", "EUC-JP", ...).
[[nodiscard]] PONDMARK_EXPORT std::string AnsiCodePage();

// Plain UTF-8 conversions, for the program's own texts (Qt, standard error).
[[nodiscard]] PONDMARK_EXPORT std::string ToUtf8(std::u16string_view text);
[[nodiscard]] PONDMARK_EXPORT std::u16string FromUtf8(std::string_view text);

}

}  // namespace pondmark
