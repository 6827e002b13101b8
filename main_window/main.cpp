// Pondmark: shows this computer's IPv4 address and copies it to the clipboard.

#include "main_window/CommandLine.h"
#include "main_window/DisplayFailureExit.h"
#include "main_window/frmMain.h"

#include "platform/gui/HandlerGuard.h"
#include "platform/gui/MessageQueueHook.h"
#include "platform/gui/QtMessageBox.h"
#include "platform/runtime/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The Qt message box, installed while the window runs; the previous service comes back before
// the QApplication goes.
class InstalledMessageBox {
public:
    InstalledMessageBox() : m_previous(runtime::SetMessageBoxService(std::make_shared<gui::QtMessageBox>())) { }
    ~InstalledMessageBox() { runtime::SetMessageBoxService(std::move(m_previous)); }
    InstalledMessageBox(const InstalledMessageBox&) = delete;
    InstalledMessageBox& operator=(const InstalledMessageBox&) = delete;

private:
    std::shared_ptr<runtime::MessageBoxService> m_previous;
};

}

int main(int argc, char* argv[])
{
    // Before Qt: help and the version need no display.
    const CommandLineOutcome commandLine = ReadCommandLine({ argv, static_cast<std::size_t>(argc) });
    if (!commandLine.openWindow) {
        std::fputs(commandLine.output.c_str(), stdout);
        return 0;
    }

    // The system's ANSI code page is the locale's narrow encoding.
    std::setlocale(LC_ALL, "");
    // Qt takes its own options out of argv; whatever is left is ignored.
    std::optional<QApplication> application;
    {
        const DisplayFailureExit noDisplay;
        application.emplace(argc, argv);
    }
    // Lets the desktop match the window to pondmark.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("pondmark"));

    gui::MessageQueueHook queueHook;
    InstalledMessageBox messageBox;

    frmMain form;
    if (!gui::InvokeHandler([&form] { form.Show(); }))
        return 1;
    return QApplication::exec();
}
