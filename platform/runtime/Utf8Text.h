#pragma once

// UTF-8 <-> UTF-16 with the run-time's reversible treatment of bytes that are not UTF-8: each
// such byte becomes the lone surrogate U+DC00 + byte, and that surrogate goes back to the
// byte. Other lone surrogates have no UTF-8 form and become '?'. Used directly for UTF-8 code
// pages (the data path of every text send and receive), so it does no work beyond one pass.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pondmark {

namespace runtime::detail {

[[nodiscard]] std::string EncodeUtf8(std::u16string_view text);
[[nodiscard]] std::u16string DecodeUtf8(std::span<const std::uint8_t> bytes);
// The length of the longest prefix that does not end inside a UTF-8 sequence that more bytes
// could still complete.
[[nodiscard]] std::size_t CompleteUtf8Prefix(std::span<const std::uint8_t> bytes) noexcept;

// The lone surrogates that carry a byte that was not part of a character.
inline constexpr char16_t EscapedByteFirst = 0xDC80;
inline constexpr char16_t EscapedByteLast = 0xDCFF;
[[nodiscard]] constexpr char16_t EscapeByte(std::uint8_t byte) noexcept
{
    return static_cast<char16_t>(0xDC00 + byte);
}
[[nodiscard]] constexpr bool IsEscapedByte(char16_t unit) noexcept
{
    return unit >= EscapedByteFirst && unit <= EscapedByteLast;
}
[[nodiscard]] constexpr bool IsHighSurrogate(char16_t unit) noexcept
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
[[nodiscard]] constexpr bool IsLowSurrogate(char16_t unit) noexcept
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}

}  // namespace pondmark
