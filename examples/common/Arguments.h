#pragma once

// Command-line conventions shared by the example programs, as GNU and netcat tools keep them:
// --help prints the usage and the options on standard output, --version the program's version,
// both with status 0; a usage error says on standard error what is wrong, shows the usage, and
// gives status 2.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace pondmark {

namespace example {

// Status of a command line that cannot be run.
inline constexpr int kUsageStatus = 2;

struct ProgramDescription {
    std::string_view name;     // "pondmark-cat"
    std::string_view usage;    // "[--timer] HOST PORT"
    std::string_view summary;  // one paragraph on what the program does
    std::string_view options;  // the option lines, each ending in "\n", text from column 23
};

// A TCP port in decimal from `lowest` to 65535, or what is wrong with the text ("invalid port:
// abc", "port out of range: 99999").
[[nodiscard]] std::variant<std::int32_t, std::string> ParsePort(std::string_view text, std::int32_t lowest);

// Splits "--name=value" into the option's name and its value; false for any other word.
[[nodiscard]] bool SplitAttachedValue(std::string_view argument, std::string_view& name, std::string_view& value);

// Prints "NAME: PROBLEM", the usage and a pointer to --help on standard error; returns the
// usage error's status.
[[nodiscard]] int UsageError(const ProgramDescription& program, std::string_view problem);
// Prints the usage, the summary and the options on standard output; returns 0.
[[nodiscard]] int PrintHelp(const ProgramDescription& program);
// Prints "NAME (Pondmark) VERSION" on standard output; returns 0.
[[nodiscard]] int PrintVersion(const ProgramDescription& program);

}

}  // namespace pondmark
