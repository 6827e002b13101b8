/*
 * Checks and splits command-line words and builds the usage, help and version texts; the functions
 * share no state, and those that print return an exit status.
 */
#include "examples/common/Arguments.h"

#include "examples/common/ErrorLine.h"

#include <charconv>
#include <cstdio>

namespace pondmark {

namespace example {

namespace {

[[nodiscard]] std::string UsageLine(const ProgramDescription& program)
{
    return "usage: " + std::string(program.name) + ' ' + std::string(program.usage) + '\n';
}

}

std::variant<std::int32_t, std::string> ParsePort(std::string_view text, std::int32_t lowest)
{
    // from_chars takes a leading minus, so "-5" is refused here as invalid, like "80x" and an
    // empty text, before any range is looked at.
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digitsOnly)
        return "invalid port: " + std::string(text);
    std::int32_t port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Digits too many for 32 bits set error and leave port at -1; "65536" parses but exceeds the
    // range, and "0080" gives 80.
    if (error != std::errc() || end != text.data() + text.size() || port < lowest || port > 65535)
        return "port out of range: " + std::string(text);
    return port;
}

bool SplitAttachedValue(std::string_view argument, std::string_view& name, std::string_view& value)
{
    // The first equals sign splits: "--a=b=c" gives "--a" and "b=c", and "--a=" an empty value.
    // Both views point into argument's characters.
    const auto equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string_view::npos)
        return false;
    name = argument.substr(0, equals);
    value = argument.substr(equals + 1);
    return true;
}

int UsageError(const ProgramDescription& program, std::string_view problem)
{
    PrintLine(std::string(program.name) + ": " + std::string(problem) + '\n' + UsageLine(program) + "Try '"
              + std::string(program.name) + " --help' for more information.\n");
    return kUsageStatus;
}

int PrintHelp(const ProgramDescription& program)
{
    const std::string text = UsageLine(program) + '\n' + std::string(program.summary) + "\n\nOptions:\n"
        + std::string(program.options) + "  -h, --help          print this help and exit\n"
        + "      --version       print the version and exit\n";
    std::fputs(text.c_str(), stdout);
    // fputs may only fill the buffer, so a failed write can first show at the flush, which then
    // gives status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int PrintVersion(const ProgramDescription& program)
{
    std::printf("%.*s (Pondmark) %s\n", static_cast<int>(program.name.size()), program.name.data(), PONDMARK_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}

}  // namespace pondmark
