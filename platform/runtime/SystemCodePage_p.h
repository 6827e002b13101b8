// The system's narrow code page, as each platform finds it: the one fact in which the text
// conversions of AnsiText.cpp differ between Linux and Windows.

#pragma once

#include <string>

namespace pondmark {

namespace runtime::detail {

struct SystemCodePage {
    std::string name;  // as CodePageText takes it ("UTF-8", "EUC-JP", "CP932", ...)
    bool utf8;
};

// Found on first use and kept for the life of the process.
[[nodiscard]] const SystemCodePage& TheSystemCodePage();

}

}  // namespace pondmark
