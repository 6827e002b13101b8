// The program itself, started as its own process on this test's X server and driven from the
// outside as a user would: its window takes the keyboard, Alt+C copies the address, and the
// clipboard, read by yet another program, holds it.

#include "platform/gui/Clipboard.h"
#include "platform/runtime/AnsiText.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"
#include "tests/main_window/AddressOracle.h"
#include "tests/main_window/ProgramUnderTest.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using mainwindowtest::ProgramEnvironment;

TEST(PondmarkProgram, ShowsItsWindowAndCopiesTheAddressOnAltC)
{
    // This process holds the clipboard and the keyboard first, so that it sees the program take
    // each of them: its own window loses the focus when the program's window is shown, and its
    // clipboard is taken when the program copies.
    QWidget bystander;
    bystander.setWindowTitle(QStringLiteral("bystander"));
    bystander.resize(50, 50);
    bystander.show();
    bystander.activateWindow();
    ASSERT_TRUE(guitest::WaitUntilActive(bystander));
    gui::Clipboard::SetText(u"(before the copy)");

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setProcessEnvironment(ProgramEnvironment());
    guitest::EventWait focusTaken;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &bystander, [&focusTaken](QWindow* window) {
        if (!window)
            focusTaken.Done();
    });
    program.start(QStringLiteral(PONDMARK_PROGRAM), { });
    ASSERT_TRUE(focusTaken.Wait()) << "the program's window did not take the keyboard";

    guitest::EventWait copied;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &bystander, [&copied](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            copied.Done();
    });
    const auto pressed = guitest::RunProcess(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("alt+c") });
    ASSERT_TRUE(pressed.finished && pressed.exitCode == 0) << pressed.errors;
    ASSERT_TRUE(copied.Wait()) << "the program did not copy";

    const auto read = guitest::ReadClipboardElsewhere();
    ASSERT_TRUE(read.finished);
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_NE(read.output, "(before the copy)");
    EXPECT_EQ(read.output, runtime::ToUtf8(runtime::MakeRef<clsWinSock>()->LocalIP()));
    EXPECT_EQ(mainwindowtest::AddressProblem(read.output), "");

    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended by itself";
    guitest::EventWait ended;
    QObject::connect(&program, &QProcess::finished, &bystander, [&ended] { ended.Done(); });
    program.terminate();
    EXPECT_TRUE(ended.Wait());
}

// The program's window takes the keyboard from this process's own window: how a test sees that
// the program started as `arguments` opened its window. The program is ended again afterwards.
::testing::AssertionResult OpensItsWindow(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QWidget bystander;
    bystander.setWindowTitle(QStringLiteral("bystander"));
    bystander.resize(50, 50);
    bystander.show();
    bystander.activateWindow();
    if (!guitest::WaitUntilActive(bystander))
        return ::testing::AssertionFailure() << "this test's own window did not take the keyboard";

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setProcessEnvironment(environment);
    // Settled when the window has taken the keyboard, or when the program has ended without it.
    guitest::EventWait settled;
    guitest::EventWait ended;
    bool opened = false;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &bystander, [&settled, &opened](QWindow* window) {
        if (!window) {
            opened = true;
            settled.Done();
        }
    });
    QObject::connect(&program, &QProcess::finished, &bystander, [&settled, &ended] {
        settled.Done();
        ended.Done();
    });
    program.start(QStringLiteral(PONDMARK_PROGRAM), arguments);
    const bool hung = !settled.Wait();
    const bool stillRunning = program.state() == QProcess::Running;
    program.terminate();
    if (!ended.Wait())
        return ::testing::AssertionFailure() << "the program did not end when asked";
    if (hung)
        return ::testing::AssertionFailure() << "the program neither opened its window nor ended";
    if (!opened)
        return ::testing::AssertionFailure() << "the program ended with status " << program.exitCode()
                                             << " and opened no window";
    if (!stillRunning)
        return ::testing::AssertionFailure() << "the program ended by itself";
    return ::testing::AssertionSuccess();
}

struct OpensWindowRow {
    const char* name;
    std::vector<const char*> arguments;
    bool displayByOption;  // the display comes from -display, not from DISPLAY
};

void PrintTo(const OpensWindowRow& row, std::ostream* out)
{
    *out << row.name;
}

class PondmarkProgramArguments : public testing::TestWithParam<OpensWindowRow> { };

// The program takes no command line: Qt takes its own options (those a session manager adds
// among them), and anything else is ignored.
TEST_P(PondmarkProgramArguments, OpenTheWindow)
{
    const OpensWindowRow& row = GetParam();
    QStringList arguments;
    for (const char* argument : row.arguments)
        arguments << QString::fromUtf8(argument);
    QProcessEnvironment environment = ProgramEnvironment();
    if (row.displayByOption) {
        environment.remove(QStringLiteral("DISPLAY"));
        arguments << QStringLiteral("-display") << QString::fromStdString(guitest::DisplayName());
    }
    EXPECT_TRUE(OpensItsWindow(arguments, environment));
}

INSTANTIATE_TEST_SUITE_P(
    PondmarkProgram, PondmarkProgramArguments,
    testing::Values(OpensWindowRow { "QtOptions", { "-platform", "xcb", "-style", "fusion" }, false },
                    OpensWindowRow { "DisplayOption", {}, true },
                    OpensWindowRow { "SessionManagerOption", { "-session", "1017ab2c3d4e5f000000000000_1_1" }, false },
                    OpensWindowRow { "OtherArguments", { "--bogus", "-x", "example.org" }, false }),
    [](const testing::TestParamInfo<OpensWindowRow>& row) { return std::string(row.param.name); });

struct WithoutWindowRow {
    const char* name;
    std::vector<const char*> arguments;
    int status;
    const char* output;  // what standard output begins with
    const char* errors;  // what standard error begins with
};

void PrintTo(const WithoutWindowRow& row, std::ostream* out)
{
    *out << row.name;
}

class PondmarkProgramWithoutWindow : public testing::TestWithParam<WithoutWindowRow> { };

// With no display to open a window on, help and the version are written and the program ends;
// otherwise the program says in one line that it has no window and ends with status 1.
TEST_P(PondmarkProgramWithoutWindow, WritesAndEnds)
{
    const WithoutWindowRow& row = GetParam();
    QProcess program;
    QProcessEnvironment environment = ProgramEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    guitest::EventWait ended;
    QObject::connect(&program, &QProcess::finished, &program, [&ended] { ended.Done(); });
    QStringList arguments;
    for (const char* argument : row.arguments)
        arguments << QString::fromUtf8(argument);
    program.start(QStringLiteral(PONDMARK_PROGRAM), arguments);
    ASSERT_TRUE(ended.Wait());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), row.status);
    const std::string output = program.readAllStandardOutput().toStdString();
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_TRUE(output.starts_with(row.output)) << output;
    EXPECT_TRUE(errors.starts_with(row.errors)) << errors;
    EXPECT_TRUE(*row.output != '\0' || output.empty()) << output;
    if (row.status != 0) {
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PondmarkProgram, PondmarkProgramWithoutWindow,
    testing::Values(WithoutWindowRow { "Help", { "--help" }, 0, "Usage: pondmark [OPTION]\n", "" },
                    WithoutWindowRow { "Version", { "--version" }, 0, "pondmark ", "" },
                    WithoutWindowRow { "NoArguments", {}, 1, "", "pondmark: cannot open the window: " },
                    WithoutWindowRow { "OtherArguments", { "--bogus", "example.org" }, 1, "", "pondmark: cannot open the window: " },
                    WithoutWindowRow { "UnreachableDisplay", { "-display", ":65000" }, 1, "",
                                       "pondmark: cannot open the window: " }),
    [](const testing::TestParamInfo<WithoutWindowRow>& row) { return std::string(row.param.name); });

}

}  // namespace pondmark
