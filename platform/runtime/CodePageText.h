#pragma once

// The text conversions of AnsiText.h for a code page named as iconv knows it ("UTF-8",
// "EUC-JP", "SHIFT_JIS", ...), whatever the locale says. AnsiText uses them with the locale's
// code page; tests use them to exercise code pages that no installed locale has.
//
// An unknown code page raises RuntimeError(InvalidProcedureCall). Each thread keeps its own
// converters, so the functions may be called on any thread without a lock.

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pondmark {

namespace runtime::detail {

[[nodiscard]] PONDMARK_TEST_EXPORT bool IsUtf8CodePage(std::string_view codePage) noexcept;

[[nodiscard]] PONDMARK_TEST_EXPORT std::string ToCodePage(std::string_view codePage, std::u16string_view text);
[[nodiscard]] PONDMARK_TEST_EXPORT std::u16string FromCodePage(std::string_view codePage,
                                                               std::span<const std::uint8_t> bytes);
[[nodiscard]] PONDMARK_TEST_EXPORT std::size_t CompleteCharacterPrefix(std::string_view codePage,
                                                                      std::span<const std::uint8_t> bytes);

}

}  // namespace pondmark
