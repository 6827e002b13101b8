// The example programs' command lines, as GNU and netcat tools keep them: --help and --version
// on standard output with status 0, a usage error that says what is wrong with status 2, and
// error lines that name what failed, in the locale's character set.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace pondmark {

namespace exampletest {
namespace {

struct CommandLineCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int expectedStatus;
    std::string outputStart;  // what standard output begins with
    std::string errorStart;   // what standard error begins with
};

void PrintTo(const CommandLineCase& row, std::ostream* out)
{
    *out << row.name;
}

class CommandLineTest : public testing::TestWithParam<CommandLineCase> { };

TEST_P(CommandLineTest, EndsAtOnceWithItsStatusAndSaysWhy)
{
    const CommandLineCase& row = GetParam();
    ChildProcess program(row.program, row.arguments, ChildProcess::Input::Null);
    const std::string output = ReadToEnd(program.Out().Get());
    const std::string error = ReadToEnd(program.Err().Get());
    EXPECT_EQ(program.Wait(), row.expectedStatus);
    EXPECT_TRUE(output.starts_with(row.outputStart)) << output;
    EXPECT_TRUE(error.starts_with(row.errorStart)) << error;
    if (row.outputStart.empty()) {
        EXPECT_EQ(output, "");
    }
    if (row.errorStart.empty()) {
        EXPECT_EQ(error, "");
    }
    // A usage error shows the usage too.
    if (row.expectedStatus == 2) {
        EXPECT_NE(error.find("usage: "), std::string::npos) << error;
    }
}

const std::string kCatUsage = "usage: pondmark-cat [--timer] HOST PORT\n";
const std::string kEchoUsage = "usage: pondmark-echo [--timer] [--bind ADDRESS] PORT\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    testing::Values(
        CommandLineCase { "CatHelp", PONDMARK_CAT_PATH, { "--help" }, 0, kCatUsage, "" },
        CommandLineCase { "CatShortHelp", PONDMARK_CAT_PATH, { "-h" }, 0, kCatUsage, "" },
        CommandLineCase { "CatVersion", PONDMARK_CAT_PATH, { "--version" }, 0, "pondmark-cat (Pondmark) ", "" },
        CommandLineCase { "CatPortOutOfRange", PONDMARK_CAT_PATH, { "localhost", "99999" }, 2, "",
                          "pondmark-cat: port out of range: 99999\n" },
        CommandLineCase { "CatPortZero", PONDMARK_CAT_PATH, { "localhost", "0" }, 2, "",
                          "pondmark-cat: port out of range: 0\n" },
        CommandLineCase { "CatPortNotANumber", PONDMARK_CAT_PATH, { "localhost", "http" }, 2, "",
                          "pondmark-cat: invalid port: http\n" },
        CommandLineCase { "CatUnknownOption", PONDMARK_CAT_PATH, { "--bogus", "localhost", "80" }, 2, "",
                          "pondmark-cat: unknown option --bogus\n" },
        CommandLineCase { "CatNoOperands", PONDMARK_CAT_PATH, {}, 2, "", "pondmark-cat: missing HOST and PORT\n" },
        CommandLineCase { "CatNoPort", PONDMARK_CAT_PATH, { "localhost" }, 2, "", "pondmark-cat: missing PORT\n" },
        CommandLineCase { "CatExtraOperand", PONDMARK_CAT_PATH, { "localhost", "80", "81" }, 2, "",
                          "pondmark-cat: unexpected operand 81\n" },
        CommandLineCase { "EchoHelp", PONDMARK_ECHO_PATH, { "--help" }, 0, kEchoUsage, "" },
        CommandLineCase { "EchoVersion", PONDMARK_ECHO_PATH, { "--version" }, 0, "pondmark-echo (Pondmark) ", "" },
        CommandLineCase { "EchoPortOutOfRange", PONDMARK_ECHO_PATH, { "99999" }, 2, "",
                          "pondmark-echo: port out of range: 99999\n" },
        CommandLineCase { "EchoUnknownOption", PONDMARK_ECHO_PATH, { "--bogus", "0" }, 2, "",
                          "pondmark-echo: unknown option --bogus\n" },
        CommandLineCase { "EchoNoPort", PONDMARK_ECHO_PATH, {}, 2, "", "pondmark-echo: missing PORT\n" },
        CommandLineCase { "EchoBindWithoutAddress", PONDMARK_ECHO_PATH, { "0", "--bind" }, 2, "",
                          "pondmark-echo: --bind needs an ADDRESS\n" },
        // An empty address would be the machine's own name to the component: refused, not
        // bound to some address while "listening on :PORT" is printed.
        CommandLineCase { "EchoEmptyBindAddress", PONDMARK_ECHO_PATH, { "--bind", "", "0" }, 2, "",
                          "pondmark-echo: empty ADDRESS for --bind\n" },
        CommandLineCase { "EchoEmptyAttachedBindAddress", PONDMARK_ECHO_PATH, { "--bind=", "0" }, 2, "",
                          "pondmark-echo: empty ADDRESS for --bind\n" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CommandLineTest, BindTakesItsAddressAttachedToo)
{
    ChildProcess echo(PONDMARK_ECHO_PATH, { "--bind=127.0.0.1", "0" });
    const auto line = ReadLine(echo.Out().Get());
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->starts_with("listening on 127.0.0.1:")) << *line;
}

// The component's Japanese texts in the locale's own character set: EUC-JP bytes under
// ja_JP.eucJP, where a terminal would show UTF-8 bytes as garbage.
struct LocaleCase {
    const char* name;
    const char* program;
    std::string expectedUtf8;  // "PORT" stands for the port used
};

void PrintTo(const LocaleCase& row, std::ostream* out)
{
    *out << row.name;
}

class ErrorLineLocaleTest : public testing::TestWithParam<LocaleCase> { };

TEST_P(ErrorLineLocaleTest, IsWrittenInEucJpUnderAnEucJpLocale)
{
    const LocaleCase& row = GetParam();
    const BuiltLocale locale("ja_JP", "EUC-JP", "ja_JP.eucJP");
    if (!locale.Built())
        GTEST_SKIP() << "localedef cannot build ja_JP.eucJP here";
    // The echo server finds the port taken; the client finds nobody listening on it.
    PeerListener taken;
    std::uint16_t closedPort = 0;
    const Fd reserved = ReserveClosedPort(closedPort);
    const bool isCat = std::string_view(row.program) == PONDMARK_CAT_PATH;
    const std::string port = std::to_string(isCat ? closedPort : taken.Port());
    const std::vector<std::string> arguments = isCat ? std::vector<std::string> { "127.0.0.1", port }
                                                     : std::vector<std::string> { "--bind", "127.0.0.1", port };
    ChildProcess::Setup setup;
    setup.environment = locale.Environment();
    ChildProcess program(row.program, arguments, setup);
    EXPECT_EQ(program.Wait(), 1);
    std::string expected = row.expectedUtf8;
    expected.replace(expected.find("PORT"), 4, port);
    EXPECT_EQ(ReadToEnd(program.Err().Get()), ConvertFromUtf8(expected, "EUC-JP"));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ErrorLineLocaleTest,
    testing::Values(LocaleCase { "Cat", PONDMARK_CAT_PATH, "pondmark-cat: 127.0.0.1 port PORT: 10061 接続が強制的に拒絶されました。\n" },
                    LocaleCase { "Echo", PONDMARK_ECHO_PATH, "pondmark-echo: 127.0.0.1 port PORT: 10048 アドレスが使用中です。\n" }),
    [](const auto& row) { return std::string(row.param.name); });

}
}

}  // namespace pondmark
