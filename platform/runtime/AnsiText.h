#pragma once

// Text (UTF-16) to and from the system's ANSI code page: the locale's narrow encoding
// (nl_langinfo(CODESET) after setlocale(LC_ALL, "")), the C and POSIX locales counting as
// UTF-8. The two directions are each other's reverse for every byte sequence: a byte that is
// not part of a valid character becomes the lone surrogate U+DC00 + byte, and goes back to the
// same byte. A character that the code page cannot carry becomes '?'.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

[[nodiscard]] std::string ToAnsi(std::u16string_view text);
[[nodiscard]] std::u16string FromAnsi(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::u16string FromAnsi(std::string_view bytes);
// The length of the longest prefix of `bytes` that does not end inside an incomplete
// multi-byte character (a sequence that more bytes could still complete).
[[nodiscard]] std::size_t CompleteCharacterPrefix(std::span<const std::uint8_t> bytes);
// The code page's name, as iconv knows it ("UTF-8", "EUC-JP", ...).
[[nodiscard]] std::string AnsiCodePage();

// Plain UTF-8 conversions, for the program's own texts (Qt, standard error).
[[nodiscard]] std::string ToUtf8(std::u16string_view text);
[[nodiscard]] std::u16string FromUtf8(std::string_view text);

}
