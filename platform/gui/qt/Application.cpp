#include "platform/gui/Application.h"

#include "platform/gui/Form.h"
#include "platform/gui/HandlerGuard.h"
#include "platform/gui/qt/DisplayFailureExit_p.h"
#include "platform/gui/qt/MessageQueueHook.h"
#include "platform/gui/qt/QtMessageBox.h"
#include "platform/runtime/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>

#include <memory>
#include <utility>

namespace pondmark {

namespace gui {

namespace {

// The Qt message box, installed while the window runs; the previous service comes back before
// the QApplication goes.
class InstalledMessageBox {
public:
    InstalledMessageBox() : m_previous(runtime::SetMessageBoxService(std::make_shared<QtMessageBox>())) { }
    ~InstalledMessageBox() { runtime::SetMessageBoxService(std::move(m_previous)); }
    InstalledMessageBox(const InstalledMessageBox&) = delete;
    InstalledMessageBox& operator=(const InstalledMessageBox&) = delete;

private:
    std::shared_ptr<runtime::MessageBoxService> m_previous;
};

std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv, std::string_view programName)
{
    const DisplayFailureExit noDisplay(programName);
    return std::make_unique<QApplication>(argc, argv);
}

}

// In the order of their making; they go in the reverse one, the QApplication last.
struct Application::Native {
    Native(int& argc, char** argv, std::string_view programName) : application(OpenDisplay(argc, argv, programName)) { }

    std::unique_ptr<QApplication> application;
    MessageQueueHook queueHook;
    InstalledMessageBox messageBox;
};

Application::Application(int& argc, char** argv, std::string_view programName)
    : m_native(std::make_unique<Native>(argc, argv, programName))
{
    // Lets the desktop match the window to the program's desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(programName.data(), static_cast<qsizetype>(programName.size())));
}

Application::~Application() = default;

int Application::Run(Form& startup)
{
    if (!InvokeHandler([&startup] { startup.Show(); }))
        return 1;
    return QApplication::exec();
}

}

}  // namespace pondmark
