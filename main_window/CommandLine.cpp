#include "main_window/CommandLine.h"

#include <string_view>

namespace pondmark {

namespace {

constexpr std::string_view Usage =
    "Usage: pondmark [OPTION]\n"
    "Shows this computer's IPv4 address in a window; its button copies the address to the clipboard.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Qt's own options (-display, -platform, -style, ...) are taken by Qt; other arguments are ignored.\n";

}

CommandLineOutcome ReadCommandLine(std::span<const char* const> arguments)
{
    // The first word is the program's own name. Nothing else is an error: a desktop, a session
    // manager or a launcher may add arguments of its own, and the window opens all the same.
    for (const std::string_view argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
        if (argument == "--help" || argument == "-h")
            return { false, std::string(Usage) };
        if (argument == "--version")
            return { false, "pondmark " PONDMARK_VERSION "\n" };
    }
    return { true, {} };
}

}  // namespace pondmark
