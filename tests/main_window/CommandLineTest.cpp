/*
 * Runs ReadCommandLine in this process, once for each row of a table, and compares the whole
 * outcome: whether to open the window, the exit status and both output texts. The texts are
 * compared by their beginnings, so the rest of the help or the version number can change without
 * touching the table.
 */
#include "main_window/CommandLine.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct CommandLineRow {
    const char* name;
    std::vector<const char*> arguments;  // after the program's name
    bool openWindow;
    int status;
    const char* outputStart;  // what standard output begins with
    const char* errorsStart;  // what standard error begins with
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
    // The program's name stays first, as in argv: the "Help" row passes { "pondmark", "--help" }.
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const CommandLineOutcome outcome = ReadCommandLine(arguments);
    EXPECT_EQ(outcome.openWindow, row.openWindow);
    EXPECT_EQ(outcome.status, row.status);
    // Every string starts with the empty one, so for a row with "" this check cannot fail; the
    // emptiness checks below cover that case.
    EXPECT_TRUE(outcome.output.starts_with(row.outputStart)) << outcome.output;
    EXPECT_TRUE(outcome.errors.starts_with(row.errorsStart)) << outcome.errors;
    // Nothing at all where nothing is expected.
    EXPECT_TRUE(*row.outputStart != '\0' || outcome.output.empty()) << outcome.output;
    EXPECT_TRUE(*row.errorsStart != '\0' || outcome.errors.empty()) << outcome.errors;
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, ProgramCommandLine,
    testing::Values(CommandLineRow { "NoArguments", {}, true, 0, "", "" },
                    CommandLineRow { "Help", { "--help" }, false, 0, "Usage: pondmark [OPTION]\n", "" },
                    CommandLineRow { "ShortHelp", { "-h" }, false, 0, "Usage: pondmark [OPTION]\n", "" },
                    CommandLineRow { "Version", { "--version" }, false, 0, "pondmark 0.", "" },
                    CommandLineRow { "UnknownOption", { "--bogus" }, false, 2, "", "pondmark: unknown option --bogus\n" },
                    CommandLineRow { "UnknownShortOption", { "-x" }, false, 2, "", "pondmark: unknown option -x\n" },
                    CommandLineRow { "Argument", { "example.org" }, false, 2, "", "pondmark: unexpected argument example.org\n" }),
    [](const testing::TestParamInfo<CommandLineRow>& row) { return std::string(row.param.name); });

}
