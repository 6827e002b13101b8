#include "platform/runtime/AnsiText.h"

#include "platform/runtime/CodePageText.h"
#include "platform/runtime/Utf8Text.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace pondmark {

namespace runtime {

namespace {

// The environment's narrow encoding, found once. newlocale reads the same LC_ALL / LC_CTYPE /
// LANG variables that setlocale(LC_ALL, "") does, but leaves the process's global locale
// alone, so it cannot race with another thread (or with Qt) that uses or sets it.
std::string FindCodePage()
{
    std::string codeset;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        codeset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    // The C and POSIX locales (glibc calls their code set ANSI_X3.4-1968) count as UTF-8, and
    // so does a locale that cannot be had, since the program would run in the C locale then.
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || detail::IsUtf8CodePage(codeset))
        return "UTF-8";
    // A code set that iconv cannot convert is no use; fall back to UTF-8 rather than fail
    // every conversion.
    try {
        (void)detail::ToCodePage(codeset, u"");
    } catch (...) {
        return "UTF-8";
    }
    return codeset;
}

struct CodePage {
    std::string name;
    bool utf8;
};

const CodePage& TheCodePage()
{
    static const CodePage codePage = [] {
        std::string name = FindCodePage();
        const bool utf8 = detail::IsUtf8CodePage(name);
        return CodePage { std::move(name), utf8 };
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
