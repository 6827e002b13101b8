#include "platform/gui/Application.h"

#include "platform/gui/Form.h"
#include "platform/gui/HandlerGuard.h"
#include "platform/gui/windows/MessageLoop_p.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/SystemMessageBox.h"
#include "platform/gui/windows/System_p.h"
#include "platform/runtime/MessageBox.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <commctrl.h>

#include <memory>
#include <utility>

// On Windows the GUI thread's win32 queue is the system's own queue: the layer's windows, its
// timers and Winsock's notifications arrive in the same queue as the form's messages, so one
// loop serves them all. The loop takes each message through the layer (which translates the
// layer's own messages), gives the form's keyboard to the dialog manager, and dispatches the
// rest to the layer's windows or the system's.

namespace pondmark {

namespace gui {

struct Application::Native {
    Native() : previousMessageBox(runtime::SetMessageBoxService(std::make_shared<SystemMessageBox>())) { }
    ~Native() { runtime::SetMessageBoxService(std::move(previousMessageBox)); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    std::shared_ptr<runtime::MessageBoxService> previousMessageBox;
};

Application::Application(int& argc, char** argv, std::string_view programName)
{
    static_cast<void>(argc);
    static_cast<void>(argv);
    static_cast<void>(programName);  // Windows always has a window station to open windows on
    // The system's controls in their current look (version 6, which the manifest asks for).
    INITCOMMONCONTROLSEX controls {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;
    ::InitCommonControlsEx(&controls);
    m_native = std::make_unique<Native>();
}

Application::~Application() = default;

namespace detail {

bool DeliverMessage(::HWND form, const win32::MSG& msg)
{
    ::MSG raw { SystemWindow(msg.hwnd), msg.message, msg.wParam, msg.lParam, msg.time, {} };
    ::GetCursorPos(&raw.pt);
    if (form && ::IsDialogMessageW(form, &raw))
        return true;
    ::TranslateMessage(&raw);
    // The layer's windows (and its timers) through the layer; the system's through the system.
    const bool layers = msg.hwnd == 0 || win32::IsWindow(msg.hwnd);
    return InvokeHandler([&] {
        if (layers)
            (void)win32::DispatchMessage(&msg);
        else
            (void)::DispatchMessageW(&raw);
    });
}

}

int Application::Run(Form& startup)
{
    if (!InvokeHandler([&startup] { startup.Show(); }))
        return 1;
    const ::HWND form = startup.NativePart().window.get();
    while (startup.Loaded()) {
        win32::MSG msg;
        const win32::BOOL got = win32::GetMessage(&msg, 0, 0, 0);
        if (got == 0)
            return static_cast<int>(msg.wParam);  // WM_QUIT, from PostQuitMessage
        if (got < 0 || !detail::DeliverMessage(form, msg))
            return 1;
    }
    return 0;
}

}

}  // namespace pondmark
