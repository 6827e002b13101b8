#include "platform/runtime/CodePageText.h"

#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Utf8Text.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string>
#include <unordered_map>

namespace pondmark {

namespace runtime::detail {

namespace {

// iconv's name for char16_t text in this machine's byte order.
constexpr const char* NativeUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

const iconv_t FailedOpen = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t FailedConversion = static_cast<std::size_t>(-1);

// One iconv conversion descriptor. A descriptor keeps shift state, so it belongs to one
// thread at a time.
class Iconv {
public:
    Iconv(const char* to, const char* from)
        : m_descriptor(iconv_open(to, from))
    {
        if (m_descriptor == FailedOpen)
            throw RuntimeError(ErrorNumber::InvalidProcedureCall, std::string("no conversion from ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(m_descriptor); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts as much of [*in, *in + *inLeft) as fits into [*out, *out + *outLeft); the
    // pointers and counts are advanced past what was done. Returns errno's value, 0 when the
    // whole input was converted.
    int Convert(const char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) noexcept
    {
        // iconv takes a non-const input pointer for historical reasons; it never writes there.
        char** input = const_cast<char**>(in);
        if (iconv(m_descriptor, input, inLeft, out, outLeft) == FailedConversion)
            return errno;
        return 0;
    }
    // Writes what ends a shift state into [*out, *out + *outLeft).
    int Flush(char** out, std::size_t* outLeft) noexcept
    {
        if (iconv(m_descriptor, nullptr, nullptr, out, outLeft) == FailedConversion)
            return errno;
        return 0;
    }
    void Reset() noexcept { iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_descriptor;
};

struct Converters {
    explicit Converters(const std::string& codePage)
        : encoder(codePage.c_str(), NativeUtf16)
        , decoder(NativeUtf16, codePage.c_str())
    {
    }
    Iconv encoder;
    Iconv decoder;
};

// Opening a descriptor is far dearer than a conversion, so each thread keeps its own.
Converters& ConvertersFor(std::string_view codePage)
{
    thread_local std::unordered_map<std::string, std::unique_ptr<Converters>> cache;
    std::string name(codePage);
    auto found = cache.find(name);
    if (found == cache.end()) {
        auto converters = std::make_unique<Converters>(name);
        found = cache.emplace(std::move(name), std::move(converters)).first;
    }
    return *found->second;
}

constexpr bool IsAsciiAlnum(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Appends the code page's bytes for `units`, which hold no lone surrogate. A character that
// the code page cannot carry becomes '?'.
void EncodeRun(Iconv& encoder, std::u16string_view units, std::string& out)
{
    const char* in = reinterpret_cast<const char*>(units.data());
    std::size_t inLeft = units.size() * sizeof(char16_t);
    while (inLeft > 0) {
        const std::size_t used = out.size();
        const std::size_t room = inLeft * 2 + 16;
        out.resize(used + room);
        char* outPtr = out.data() + used;
        std::size_t outLeft = room;
        const int error = encoder.Convert(&in, &inLeft, &outPtr, &outLeft);
        out.resize(used + (room - outLeft));
        if (error == E2BIG || error == 0)
            continue;
        // EILSEQ: a character without a form in this code page. EINVAL cannot happen, since
        // the run never ends inside a surrogate pair; skip one unit if it does.
        char16_t unit = 0;
        std::memcpy(&unit, in, sizeof unit);
        const std::size_t skip = (IsHighSurrogate(unit) && inLeft >= 2 * sizeof(char16_t)) ? 2 : 1;
        out.push_back('?');
        in += skip * sizeof(char16_t);
        inLeft -= skip * sizeof(char16_t);
    }
}

void FlushShiftState(Iconv& encoder, std::string& out)
{
    std::array<char, 16> tail {};
    char* outPtr = tail.data();
    std::size_t outLeft = tail.size();
    if (encoder.Flush(&outPtr, &outLeft) == 0)
        out.append(tail.data(), tail.size() - outLeft);
}

std::string Encode(Iconv& encoder, std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    encoder.Reset();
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
        // A lone surrogate: the end of a run of characters.
        EncodeRun(encoder, text.substr(runStart, i - runStart), out);
        FlushShiftState(encoder, out);
        out.push_back(IsEscapedByte(unit) ? static_cast<char>(unit - 0xDC00) : '?');
        runStart = ++i;
    }
    EncodeRun(encoder, text.substr(runStart), out);
    FlushShiftState(encoder, out);
    return out;
}

// Decodes as much of `bytes` as iconv takes in one go into `out`. Returns the number of bytes
// consumed; it stops before a byte that does not start a valid character or that starts one
// that the input ends inside.
std::size_t DecodeRun(Iconv& decoder, std::span<const std::uint8_t> bytes, std::u16string& out)
{
    const char* in = reinterpret_cast<const char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        const std::size_t used = out.size();
        const std::size_t room = inLeft + 8;
        out.resize(used + room);
        char* outPtr = reinterpret_cast<char*>(out.data() + used);
        std::size_t outLeft = room * sizeof(char16_t);
        const int error = decoder.Convert(&in, &inLeft, &outPtr, &outLeft);
        out.resize(used + room - outLeft / sizeof(char16_t));
        if (error != 0 && error != E2BIG)
            break;
    }
    return bytes.size() - inLeft;
}

bool EncodesBackTo(Iconv& encoder, std::u16string_view units, std::span<const std::uint8_t> bytes)
{
    const std::string again = Encode(encoder, units);
    return again.size() == bytes.size() && std::memcmp(again.data(), bytes.data(), bytes.size()) == 0;
}

// The careful way, one character at a time, for a stretch whose characters do not all encode
// back to the bytes they came from (a code page with two byte forms for one character):
// a character that does not is kept as its escaped bytes, so that no byte is ever changed.
void DecodeCharacterByCharacter(Converters& converters, std::span<const std::uint8_t> bytes, std::u16string& out)
{
    constexpr std::size_t LongestCharacter = 8;
    std::size_t i = 0;
    while (i < bytes.size()) {
        bool decoded = false;
        for (std::size_t length = 1; length <= LongestCharacter && i + length <= bytes.size(); ++length) {
            const auto candidate = bytes.subspan(i, length);
            std::u16string units;
            converters.decoder.Reset();
            if (DecodeRun(converters.decoder, candidate, units) != length || units.empty())
                continue;
            if (EncodesBackTo(converters.encoder, units, candidate)) {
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

std::u16string Decode(Converters& converters, std::span<const std::uint8_t> bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        converters.decoder.Reset();
        const auto rest = bytes.subspan(i);
        const std::size_t start = out.size();
        const std::size_t consumed = DecodeRun(converters.decoder, rest, out);
        const auto stretch = rest.first(consumed);
        // Most code pages give every character one byte form; check that, and go character
        // by character only where it does not hold.
        if (!EncodesBackTo(converters.encoder, std::u16string_view(out).substr(start), stretch)) {
            out.resize(start);
            DecodeCharacterByCharacter(converters, stretch, out);
        }
        i += consumed;
        if (i < bytes.size())
            out.push_back(EscapeByte(bytes[i++]));
    }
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
    return letters == "utf8";
}

std::string ToCodePage(std::string_view codePage, std::u16string_view text)
{
    if (IsUtf8CodePage(codePage))
        return EncodeUtf8(text);
    return Encode(ConvertersFor(codePage).encoder, text);
}

std::u16string FromCodePage(std::string_view codePage, std::span<const std::uint8_t> bytes)
{
    if (IsUtf8CodePage(codePage))
        return DecodeUtf8(bytes);
    return Decode(ConvertersFor(codePage), bytes);
}

std::size_t CompleteCharacterPrefix(std::string_view codePage, std::span<const std::uint8_t> bytes)
{
    if (IsUtf8CodePage(codePage))
        return CompleteUtf8Prefix(bytes);
    Iconv& decoder = ConvertersFor(codePage).decoder;
    decoder.Reset();
    // Only a decode from the start finds character boundaries in code pages whose second
    // bytes look like first bytes (SHIFT_JIS).
    std::array<char, 256> scratch {};
    const char* in = reinterpret_cast<const char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = scratch.data();
        std::size_t outLeft = scratch.size();
        const int error = decoder.Convert(&in, &inLeft, &outPtr, &outLeft);
        if (error == EINVAL)
            return bytes.size() - inLeft;
        if (error == EILSEQ) {
            // Not a character, so not one that more bytes could complete: step over it.
            decoder.Reset();
            ++in;
            --inLeft;
        } else if (error != 0 && error != E2BIG) {
            break;
        }
    }
    return bytes.size();
}

}

}  // namespace pondmark
