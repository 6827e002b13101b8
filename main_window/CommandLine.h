#pragma once

// The program's command line. It opens its window when given no arguments; --help and --version
// print and end the program before anything needs a display, and anything else is a usage error.

#include <span>
#include <string>

struct CommandLineOutcome {
    bool openWindow { false };  // false: end the program with `status` once the texts are written
    int status { 0 };
    std::string output;  // for standard output
    std::string errors;  // for standard error
};

[[nodiscard]] CommandLineOutcome ReadCommandLine(std::span<const char* const> arguments);
