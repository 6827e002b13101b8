#include "platform/runtime/SystemCodePage_p.h"

#include <windows.h>

#include <string>

// On Windows the system's ANSI code page is the system's own (GetACP), converted with its own
// tables (CodePageText). It is read once: Windows sets it for the life of the process.

namespace pondmark {

namespace runtime::detail {

const SystemCodePage& TheSystemCodePage()
{
    static const SystemCodePage codePage = [] {
        const UINT number = GetACP();
        std::string name = number == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(number);
        return SystemCodePage { std::move(name), number == CP_UTF8 };
    }();
    return codePage;
}

}

}  // namespace pondmark
