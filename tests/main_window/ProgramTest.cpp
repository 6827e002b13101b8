// The program itself, started as its own process on this test's X server and driven from the
// outside as a user would: its window takes the keyboard, Alt+C copies the address, and the
// clipboard, read by yet another program, holds it.

#include "platform/gui/Clipboard.h"
#include "platform/runtime/AnsiText.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <QWindow>

#include <string>

namespace {

// The program under test is built with the same sanitizer as this test; it gets the same
// suppressions for Qt and the system libraries, added to the environment's options.
QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto add = [&environment](const QString& variable, const char* file) {
        const QString options = environment.value(variable);
        environment.insert(variable, (options.isEmpty() ? QString() : options + QStringLiteral(":"))
                                         + QStringLiteral("suppressions=") + QString::fromUtf8(file));
    };
    add(QStringLiteral("ASAN_OPTIONS"), PONDMARK_GUI_ASAN_SUPPRESSIONS);
    add(QStringLiteral("LSAN_OPTIONS"), PONDMARK_GUI_LSAN_SUPPRESSIONS);
    add(QStringLiteral("TSAN_OPTIONS"), PONDMARK_GUI_TSAN_SUPPRESSIONS);
    return environment;
}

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

    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended by itself";
    guitest::EventWait ended;
    QObject::connect(&program, &QProcess::finished, &bystander, [&ended] { ended.Done(); });
    program.terminate();
    EXPECT_TRUE(ended.Wait());
}

}
