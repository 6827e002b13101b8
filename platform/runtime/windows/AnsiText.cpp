/*
 * Converts between UTF-16 text and bytes, either in the system's ANSI code page or in UTF-8. The
 * ANSI functions ask TheCodePage first and take the UTF-8 routines when that page is UTF-8, else
 * they pass its name on to the code page routines. ToUtf8 and FromUtf8 skip that choice.
 */
#include "platform/runtime/AnsiText.h"

#include "platform/runtime/CodePageText.h"
#include "platform/runtime/Utf8Text.h"

#include <windows.h>

#include <string>

// On Windows the system's ANSI code page is the system's own (GetACP), converted with its own
// tables (CodePageText). It is read once: Windows sets it for the life of the process.

namespace pondmark {

namespace runtime {

namespace {

struct CodePage {
    std::string name;
    bool utf8;
};

const CodePage& TheCodePage()
{
    // The first call runs the lambda, and threads that arrive meanwhile wait for it; later calls
    // only read.
    static const CodePage codePage = [] {
        const UINT number = GetACP();
        // Page 932 becomes "CP932", which CodePageNumber parses back to 932.
        std::string name = number == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(number);
        return CodePage { std::move(name), number == CP_UTF8 };
    }();
    return codePage;
}

}

std::string ToAnsi(std::u16string_view text)
{
    const CodePage& codePage = TheCodePage();
    if (codePage.utf8)
        return detail::EncodeUtf8(text);
    return detail::ToCodePage(codePage.name, text);
}

std::u16string FromAnsi(std::span<const std::uint8_t> bytes)
{
    const CodePage& codePage = TheCodePage();
    if (codePage.utf8)
        return detail::DecodeUtf8(bytes);
    return detail::FromCodePage(codePage.name, bytes);
}

std::u16string FromAnsi(std::string_view bytes)
{
    return FromAnsi(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Counts the leading bytes that form whole characters: under CP932, 0x41 0x82 gives 1, since 0x82
// is a lead byte still lacking its second.
std::size_t CompleteCharacterPrefix(std::span<const std::uint8_t> bytes)
{
    const CodePage& codePage = TheCodePage();
    if (codePage.utf8)
        return detail::CompleteUtf8Prefix(bytes);
    return detail::CompleteCharacterPrefix(codePage.name, bytes);
}

std::string AnsiCodePage()
{
    return TheCodePage().name;
}

std::string ToUtf8(std::u16string_view text)
{
    return detail::EncodeUtf8(text);
}

std::u16string FromUtf8(std::string_view text)
{
    return detail::DecodeUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}

}  // namespace pondmark
