#include "main_window/CommandLine.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

struct CommandLineRow {
    const char* name;
    std::vector<const char*> arguments;  // after the program's name
    bool openWindow;
    const char* outputStart;  // what standard output begins with
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failing
// parameter instead of its raw bytes.
void PrintTo(const CommandLineRow& row, std::ostream* out)
{
    *out << row.name;
}

class ProgramCommandLine : public testing::TestWithParam<CommandLineRow> { };

TEST_P(ProgramCommandLine, IsAnswered)
{
    const CommandLineRow& row = GetParam();
    std::vector<const char*> arguments { "pondmark" };
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const CommandLineOutcome outcome = ReadCommandLine(arguments);
    EXPECT_EQ(outcome.openWindow, row.openWindow);
    EXPECT_TRUE(outcome.output.starts_with(row.outputStart)) << outcome.output;
    // Nothing at all where nothing is expected.
    EXPECT_TRUE(*row.outputStart != '\0' || outcome.output.empty()) << outcome.output;
}

// Help and the version end the program wherever they stand; any other argument, Qt's own
// options (which Qt takes) and whatever a session manager or a launcher adds, opens the window.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, ProgramCommandLine,
    testing::Values(CommandLineRow { "NoArguments", {}, true, "" },
                    CommandLineRow { "Help", { "--help" }, false, "Usage: pondmark [OPTION]\n" },
                    CommandLineRow { "ShortHelp", { "-h" }, false, "Usage: pondmark [OPTION]\n" },
                    CommandLineRow { "Version", { "--version" }, false, "pondmark 0." },
                    CommandLineRow { "HelpAfterQtOptions", { "-style", "fusion", "--help" }, false, "Usage: pondmark [OPTION]\n" },
                    CommandLineRow { "QtOptions", { "-platform", "xcb", "-display", ":1", "-style", "fusion" }, true, "" },
                    CommandLineRow { "SessionManagerOption", { "-session", "1017ab2c3d4e5f" }, true, "" },
                    CommandLineRow { "UnknownOption", { "--bogus" }, true, "" },
                    CommandLineRow { "UnknownShortOption", { "-x" }, true, "" },
                    CommandLineRow { "Argument", { "example.org" }, true, "" }),
    [](const testing::TestParamInfo<CommandLineRow>& row) { return std::string(row.param.name); });

}

}  // namespace pondmark
