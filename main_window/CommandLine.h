#pragma once

// The program's command line. The program takes none: --help and --version print and end the
// program before anything needs a display, wherever they stand; every other argument opens the
// window, where Qt takes the options that are its own (-display, -platform, -style, the -session
// that a session manager adds...) and the rest is ignored.

#include <span>
#include <string>

namespace pondmark {

struct CommandLineOutcome {
    bool openWindow { false };  // false: the program writes `output` and ends with status 0
    std::string output;         // for standard output
};

[[nodiscard]] CommandLineOutcome ReadCommandLine(std::span<const char* const> arguments);

}  // namespace pondmark
