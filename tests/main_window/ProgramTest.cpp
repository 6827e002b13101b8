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
#include <QWidget>
#include <QWindow>

#include <ostream>
#include <string>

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

struct WithoutWindowRow {
    const char* name;
    const char* argument;
    int status;
    const char* output;  // what standard output begins with
    const char* errors;  // what standard error begins with
};

void PrintTo(const WithoutWindowRow& row, std::ostream* out)
{
    *out << row.name;
}

class PondmarkProgramWithoutWindow : public testing::TestWithParam<WithoutWindowRow> { };

// Help, the version and a usage error are written and the program ends, with no display to
// open a window on.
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
    program.start(QStringLiteral(PONDMARK_PROGRAM), { QString::fromUtf8(row.argument) });
    ASSERT_TRUE(ended.Wait());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), row.status);
    const std::string output = program.readAllStandardOutput().toStdString();
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_TRUE(output.starts_with(row.output)) << output;
    EXPECT_TRUE(errors.starts_with(row.errors)) << errors;
    EXPECT_TRUE(*row.output != '\0' || output.empty()) << output;
}

INSTANTIATE_TEST_SUITE_P(
    PondmarkProgram, PondmarkProgramWithoutWindow,
    testing::Values(WithoutWindowRow { "Help", "--help", 0, "Usage: pondmark [OPTION]\n", "" },
                    WithoutWindowRow { "Version", "--version", 0, "pondmark ", "" },
                    WithoutWindowRow { "UnknownOption", "--bogus", 2, "", "pondmark: unknown option --bogus\n" }),
    [](const testing::TestParamInfo<WithoutWindowRow>& row) { return std::string(row.param.name); });

}
