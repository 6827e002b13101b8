#include "main_window/CommandLine.h"

#include <string_view>

namespace {

constexpr std::string_view Usage =
    "Usage: pondmark [OPTION]\n"
    "Shows this computer's IPv4 address in a window; its button copies the address to the clipboard.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

// A usage error: what is wrong, and where help is, with the status that GNU programs give it.
CommandLineOutcome UsageError(std::string what)
{
    return { false, 2, {}, "pondmark: " + what + "\nTry 'pondmark --help' for more information.\n" };
}

}

CommandLineOutcome ReadCommandLine(std::span<const char* const> arguments)
{
    // The first word is the program's own name.
    if (arguments.size() <= 1)
        return { true, 0, {}, {} };
    const std::string_view first = arguments[1];
    if (first == "--help" || first == "-h")
        return { false, 0, std::string(Usage), {} };
    if (first == "--version")
        return { false, 0, "pondmark " PONDMARK_VERSION "\n", {} };
    if (first.starts_with('-'))
        return UsageError("unknown option " + std::string(first));
    return UsageError("unexpected argument " + std::string(first));
}
