#include "platform/runtime/CodePageText.h"

#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Utf8Text.h"

#include <windows.h>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

// The text conversions on Windows' own code page tables (MultiByteToWideChar and
// WideCharToMultiByte). The system's functions neither keep invalid bytes (they fail, or put a
// default character in their place) nor say which unit could not be encoded, so the reversible
// treatment that the run time promises is built around them: the whole text is converted at
// once, and only where that did not carry every byte or character back and forth is it done
// again one character at a time.

namespace pondmark {

namespace runtime::detail {

namespace {

constexpr bool IsAsciiAlnum(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name's letters and digits in upper case: "Shift_JIS" and "SHIFT-JIS" are one name.
std::string Folded(std::string_view name)
{
    std::string letters;
    for (const char c : name) {
        if (IsAsciiAlnum(c))
            letters.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return letters;
}

[[nodiscard]] bool ParseNumber(std::string_view digits, UINT& number) noexcept
{
    if (digits.empty())
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size();
}

// Windows' number for a code page named as iconv names it (the names the run time speaks),
// or as "CP" and the number ("CP932", which AnsiCodePage gives); 0 for none.
UINT CodePageNumber(std::string_view name)
{
    struct Named {
        const char* folded;
        UINT number;
    };
    static constexpr std::array<Named, 12> kNamed { {
        { "SHIFTJIS", 932 }, { "SJIS", 932 }, { "WINDOWS31J", 932 }, { "MSKANJI", 932 },
        { "EUCJP", 20932 }, { "ASCII", 20127 }, { "USASCII", 20127 }, { "GBK", 936 },
        { "BIG5", 950 }, { "EUCKR", 51949 }, { "KOI8R", 20866 }, { "LATIN1", 28591 },
    } };
    const std::string folded = Folded(name);
    for (const Named& named : kNamed) {
        if (folded == named.folded)
            return named.number;
    }
    UINT number = 0;
    for (const std::string_view prefix : { std::string_view("WINDOWS"), std::string_view("CP"), std::string_view("IBM") }) {
        if (folded.starts_with(prefix) && ParseNumber(std::string_view(folded).substr(prefix.size()), number))
            return number;
    }
    if (folded.starts_with("ISO8859") && ParseNumber(std::string_view(folded).substr(7), number) && number >= 1 && number <= 16)
        return 28590 + number;
    return 0;
}

// What a code page needs to know to be converted: its number and the longest character.
struct CodePage {
    UINT number { 0 };
    std::size_t longestCharacter { 1 };
};

// EUC-JP's third plane (JIS X 0212) takes three bytes, the single shift SS3 and two more,
// though the system counts the code page as double-byte (its longest character is 2).
constexpr UINT kEucJp = 20932;
constexpr std::uint8_t kEucJpSingleShift3 = 0x8F;

CodePage Resolve(std::string_view name)
{
    const UINT number = CodePageNumber(name);
    CPINFO info {};
    if (number == 0 || !IsValidCodePage(number) || !GetCPInfo(number, &info))
        throw RuntimeError(ErrorNumber::InvalidProcedureCall, "no code page " + std::string(name));
    if (number == kEucJp)
        return { number, 3 };
    return { number, info.MaxCharSize > 0 ? static_cast<std::size_t>(info.MaxCharSize) : 1 };
}

// The bytes of the character that `lead` starts, in a code page of more than one byte.
[[nodiscard]] std::size_t CharacterLength(UINT codePage, std::uint8_t lead) noexcept
{
    if (codePage == kEucJp && lead == kEucJpSingleShift3)
        return 3;
    return IsDBCSLeadByteEx(codePage, lead) ? 2 : 1;
}

[[nodiscard]] int ClampedLength(std::size_t length)
{
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw RuntimeError(ErrorNumber::OutOfMemory, "text too long for the system's conversion");
    return static_cast<int>(length);
}

// WC_NO_BEST_FIT_CHARS: a character that the code page lacks becomes the default '?', not a
// look-alike that would not decode back to it. Some code pages refuse every flag.
[[nodiscard]] DWORD EncodeFlags(UINT codePage) noexcept
{
    const bool takesNoFlags = codePage == 42 || (codePage >= 50220 && codePage <= 50229) || codePage == 52936 ||
                              codePage == 54936 || (codePage >= 57002 && codePage <= 57011) || codePage == 65000;
    return takesNoFlags ? 0 : WC_NO_BEST_FIT_CHARS;
}

// The code page's bytes for `units` (no lone surrogates); false when one of the characters has
// no form there (it came out as the default character).
[[nodiscard]] bool EncodeRun(UINT codePage, std::u16string_view units, std::string& out)
{
    if (units.empty())
        return true;
    const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
    const int unitCount = ClampedLength(units.size());
    const DWORD flags = EncodeFlags(codePage);
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = flags != 0 ? &usedDefault : nullptr;
    const int needed = WideCharToMultiByte(codePage, flags, wide, unitCount, nullptr, 0, "?", usedDefaultOut);
    if (needed <= 0)
        return false;
    const std::size_t used = out.size();
    out.resize(used + static_cast<std::size_t>(needed));
    (void)WideCharToMultiByte(codePage, flags, wide, unitCount, out.data() + used, needed, "?", usedDefaultOut);
    return !usedDefault;
}

// One character (a unit, or a surrogate pair) that the whole run could not carry.
void EncodeCharacter(UINT codePage, std::u16string_view character, std::string& out)
{
    std::string bytes;
    if (EncodeRun(codePage, character, bytes))
        out += bytes;
    else
        out.push_back('?');
}

// A run of characters, as one call when every character has a form, else one by one so that
// each one without a form is one '?' (a surrogate pair included).
void EncodeCharacters(UINT codePage, std::u16string_view units, std::string& out)
{
    const std::size_t start = out.size();
    if (EncodeRun(codePage, units, out))
        return;
    out.resize(start);
    for (std::size_t i = 0; i < units.size();) {
        const std::size_t length = IsHighSurrogate(units[i]) && i + 1 < units.size() ? 2 : 1;
        EncodeCharacter(codePage, units.substr(i, length), out);
        i += length;
    }
}

std::string Encode(UINT codePage, std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t runStart = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < size && IsLowSurrogate(text[i + 1])) {
            i += 2;
            continue;
        }
        if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit)) {
            ++i;
            continue;
        }
        // A lone surrogate: an escaped byte goes back to its byte, any other is '?'.
        EncodeCharacters(codePage, text.substr(runStart, i - runStart), out);
        out.push_back(IsEscapedByte(unit) ? static_cast<char>(unit - 0xDC00) : '?');
        runStart = ++i;
    }
    EncodeCharacters(codePage, text.substr(runStart), out);
    return out;
}

// The text of `bytes` when every byte belongs to a valid character; false otherwise.
[[nodiscard]] bool DecodeStrictly(UINT codePage, std::span<const std::uint8_t> bytes, std::u16string& out)
{
    out.clear();
    if (bytes.empty())
        return true;
    const auto* narrow = reinterpret_cast<const char*>(bytes.data());
    const int length = ClampedLength(bytes.size());
    const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, narrow, length, nullptr, 0);
    if (needed <= 0)
        return false;
    out.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, narrow, length, reinterpret_cast<wchar_t*>(out.data()), needed) ==
           needed;
}

[[nodiscard]] bool EncodesBackTo(UINT codePage, std::u16string_view units, std::span<const std::uint8_t> bytes)
{
    std::string again;
    if (!EncodeRun(codePage, units, again))
        return false;
    return again.size() == bytes.size() && std::memcmp(again.data(), bytes.data(), bytes.size()) == 0;
}

// One character at a time: the shortest run of bytes from here that decodes and encodes back
// to itself is a character; a byte that starts none is kept as its escape, so no byte is lost
// or changed (the system would have failed, or put its default character there).
void DecodeCharacterByCharacter(const CodePage& codePage, std::span<const std::uint8_t> bytes, std::u16string& out)
{
    std::u16string units;
    std::size_t i = 0;
    while (i < bytes.size()) {
        bool decoded = false;
        for (std::size_t length = 1; length <= codePage.longestCharacter && i + length <= bytes.size(); ++length) {
            const auto candidate = bytes.subspan(i, length);
            if (!DecodeStrictly(codePage.number, candidate, units) || units.empty())
                continue;
            if (EncodesBackTo(codePage.number, units, candidate)) {
                out += units;
                i += length;
                decoded = true;
            }
            break;
        }
        if (!decoded)
            out.push_back(EscapeByte(bytes[i++]));
    }
}

std::u16string Decode(const CodePage& codePage, std::span<const std::uint8_t> bytes)
{
    std::u16string out;
    // Received text is nearly always valid: one system call for it all, and one back to check
    // that no character had two byte forms.
    if (DecodeStrictly(codePage.number, bytes, out) && EncodesBackTo(codePage.number, out, bytes))
        return out;
    out.clear();
    out.reserve(bytes.size());
    DecodeCharacterByCharacter(codePage, bytes, out);
    return out;
}

}

bool IsUtf8CodePage(std::string_view codePage) noexcept
{
    std::string letters;
    for (const char c : codePage) {
        if (IsAsciiAlnum(c))
            letters.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return letters == "utf8" || letters == "cp65001";
}

std::string ToCodePage(std::string_view codePage, std::u16string_view text)
{
    if (IsUtf8CodePage(codePage))
        return EncodeUtf8(text);
    return Encode(Resolve(codePage).number, text);
}

std::u16string FromCodePage(std::string_view codePage, std::span<const std::uint8_t> bytes)
{
    if (IsUtf8CodePage(codePage))
        return DecodeUtf8(bytes);
    return Decode(Resolve(codePage), bytes);
}

std::size_t CompleteCharacterPrefix(std::string_view codePage, std::span<const std::uint8_t> bytes)
{
    if (IsUtf8CodePage(codePage))
        return CompleteUtf8Prefix(bytes);
    const CodePage resolved = Resolve(codePage);
    if (resolved.longestCharacter == 1)
        return bytes.size();
    // Only a walk from the start finds character boundaries in code pages whose second bytes
    // look like first bytes (Shift_JIS): a lead byte takes the byte after it whatever it is.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = CharacterLength(resolved.number, bytes[i]);
        if (i + length > bytes.size())
            return i;
        i += length;
    }
    return bytes.size();
}

}

}  // namespace pondmark
