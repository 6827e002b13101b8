// Run by the locale tests in an environment of their choosing: prints the code page that the
// run-time found, then the code page's bytes for the text given as UTF-8 in the first
// argument, in hex.

#include "platform/runtime/AnsiText.h"

#include <cstdio>
#include <string_view>

namespace pondmark {


}  // namespace pondmark

using namespace pondmark;

int main(int argc, char** argv)
{
    const std::string_view text = argc > 1 ? argv[1] : "";
    std::printf("%s\n", runtime::AnsiCodePage().c_str());
    for (const char byte : runtime::ToAnsi(runtime::FromUtf8(text)))
        std::printf("%02x", static_cast<unsigned>(static_cast<unsigned char>(byte)));
    std::printf("\n");
    return 0;
}
