#include "platform/runtime/SystemCodePage_p.h"

#include "platform/runtime/CodePageText.h"
#include "platform/runtime/Utf8Text.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace pondmark {

namespace runtime::detail {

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

}

const SystemCodePage& TheSystemCodePage()
{
    static const SystemCodePage codePage = [] {
        std::string name = FindCodePage();
        const bool utf8 = IsUtf8CodePage(name);
        return SystemCodePage { std::move(name), utf8 };
    }();
    return codePage;
}

}

}  // namespace pondmark
