#include "examples/common/ExampleWindow.h"

#include "examples/common/ErrorLine.h"

// The watch of the platform: posix/ or windows/, as the build chooses.
#include "StreamWatch.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace pondmark {

namespace example {

namespace {

// The window property that leads the procedure back to its ExampleWindow.
constexpr const char* kSelfProperty = "example.ExampleWindow";

}

ExampleWindow::ExampleWindow(Handler handler)
    : m_handler(std::move(handler))
    , m_window(win32::CreateWindow(&ExampleWindow::Procedure))
{
    // The throw leaves no window to destroy, and the destructor does not run for a half-built
    // object.
    if (m_window == 0)
        throw std::runtime_error("cannot create the owner window");
    (void)win32::SetProp(m_window, kSelfProperty, reinterpret_cast<win32::LONG_PTR>(this));
}

// Once the property is gone, Procedure drops program messages instead of calling into this object.
ExampleWindow::~ExampleWindow()
{
    (void)win32::RemoveProp(m_window, kSelfProperty);
    (void)win32::DestroyWindow(m_window);
}

void ExampleWindow::Post(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) const
{
    (void)win32::PostMessage(m_window, message, wParam, lParam);
}

win32::LRESULT ExampleWindow::Procedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                        win32::LPARAM lParam)
{
    if (message < kFirstProgramMessage - 1)
        return win32::DefWindowProc(window, message, wParam, lParam);
    auto* self = reinterpret_cast<ExampleWindow*>(win32::GetProp(window, kSelfProperty));
    if (!self)
        return 0;
    // Nothing may leave a window procedure: a failure of the program ends it.
    try {
        // A standard stream's watch that tells this thread through the window (Windows').
        if (!DispatchStreamMessage(message, wParam, lParam) && message >= kFirstProgramMessage)
            self->m_handler(message, wParam, lParam);
    } catch (const std::exception& failure) {
        try {
            PrintLine(std::string(failure.what()) + "\n");
        } catch (...) {
            // No memory even for the line: the status tells that the program failed.
        }
        win32::PostQuitMessage(1);
    } catch (...) {
        win32::PostQuitMessage(1);
    }
    return 0;
}

int RunMessageLoop()
{
    win32::MSG msg;
    for (;;) {
        // 0 means WM_QUIT, whose wParam is the exit code; -1 is a failure and must not be
        // dispatched, as msg may hold nothing valid.
        const win32::BOOL result = win32::GetMessage(&msg, 0, 0, 0);
        if (result == 0)
            return static_cast<int>(msg.wParam);
        if (result == -1)
            return 1;
        (void)win32::DispatchMessage(&msg);
    }
}

}

}  // namespace pondmark
