#include "platform/runtime/Utf8Text.h"

namespace pondmark {

namespace runtime::detail {

namespace {

constexpr bool IsContinuation(std::uint8_t byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence that `lead` starts, and the range its second byte must lie in
// (which rules out overlong forms, encoded surrogates and values beyond U+10FFFF); 0 for a
// byte that cannot start a sequence.
struct LeadByte {
    std::size_t length { 0 };
    std::uint8_t secondLow { 0x80 };
    std::uint8_t secondHigh { 0xBF };
};

constexpr LeadByte Classify(std::uint8_t lead) noexcept
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return { 2, 0x80, 0xBF };
    if (lead == 0xE0)
        return { 3, 0xA0, 0xBF };
    if (lead == 0xED)
        return { 3, 0x80, 0x9F };
    if (lead >= 0xE1 && lead <= 0xEF)
        return { 3, 0x80, 0xBF };
    if (lead == 0xF0)
        return { 4, 0x90, 0xBF };
    if (lead >= 0xF1 && lead <= 0xF3)
        return { 4, 0x80, 0xBF };
    if (lead == 0xF4)
        return { 4, 0x80, 0x8F };
    return {};
}

// Whether bytes[start..start + count) is the beginning (or the whole) of a valid sequence.
bool IsValidPrefix(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t count, const LeadByte& lead) noexcept
{
    if (count >= 2 && (bytes[start + 1] < lead.secondLow || bytes[start + 1] > lead.secondHigh))
        return false;
    for (std::size_t i = 2; i < count; ++i) {
        if (!IsContinuation(bytes[start + i]))
            return false;
    }
    return true;
}

}

// Both directions write into a buffer sized for the worst case and trim it at the end, so
// the loops do no capacity checks; ASCII, the common case, takes one comparison per unit.

std::string EncodeUtf8(std::u16string_view text)
{
    const std::size_t size = text.size();
    std::string out(size * 3, '\0');  // no UTF-16 unit needs more than three bytes
    char* o = out.data();
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            *o++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *o++ = static_cast<char>(0xC0 | (unit >> 6));
            *o++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else if (IsHighSurrogate(unit) && i + 1 < size && IsLowSurrogate(text[i + 1])) {
            const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
            *o++ = static_cast<char>(0xF0 | (code >> 18));
            *o++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (IsEscapedByte(unit)) {
            *o++ = static_cast<char>(unit - 0xDC00);
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            *o++ = '?';
        } else {
            *o++ = static_cast<char>(0xE0 | (unit >> 12));
            *o++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::u16string DecodeUtf8(std::span<const std::uint8_t> bytes)
{
    const std::size_t size = bytes.size();
    std::u16string out(size, u'\0');  // never more units than bytes
    char16_t* o = out.data();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t byte = bytes[i];
        if (byte < 0x80) {
            *o++ = static_cast<char16_t>(byte);
            ++i;
            continue;
        }
        const LeadByte lead = Classify(byte);
        if (lead.length == 0 || i + lead.length > size || !IsValidPrefix(bytes, i, lead.length, lead)) {
            *o++ = EscapeByte(byte);
            ++i;
            continue;
        }
        auto code = static_cast<char32_t>(byte & (0x7Fu >> lead.length));
        for (std::size_t k = 1; k < lead.length; ++k)
            code = (code << 6) | (bytes[i + k] & 0x3Fu);
        i += lead.length;
        if (code >= 0x10000) {
            code -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (code >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(code);
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::size_t CompleteUtf8Prefix(std::span<const std::uint8_t> bytes) noexcept
{
    const std::size_t size = bytes.size();
    // An incomplete sequence is at most three bytes long: a lead byte and up to two of its
    // continuation bytes.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const std::size_t start = size - back;
        const std::uint8_t byte = bytes[start];
        if (IsContinuation(byte))
            continue;
        const LeadByte lead = Classify(byte);
        if (lead.length > back && IsValidPrefix(bytes, start, back, lead))
            return start;
        return size;
    }
    return size;
}

}

}  // namespace pondmark
