#pragma once

// The owner window of an example program. Its components' notifications reach them through
// the router that their Owner assignment installs on this window; the messages that the
// program posts to itself (from its listeners, which in thread mode run on the send worker)
// come to `handler` on the window's thread.

#include "platform/win32/Win32Types.h"

#include <functional>

namespace pondmark {

namespace example {

// The program's own messages lie above the socket component's (WM_USER + 1 and + 2).
inline constexpr win32::UINT kFirstProgramMessage = win32::WM_USER + 0x100;

class ExampleWindow {
public:
    using Handler = std::function<void(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam)>;

    // Creates the window on the calling thread, which must then run the message loop.
    explicit ExampleWindow(Handler handler);
    ~ExampleWindow();
    ExampleWindow(const ExampleWindow&) = delete;
    ExampleWindow& operator=(const ExampleWindow&) = delete;

    [[nodiscard]] win32::HWND Handle() const noexcept { return m_window; }
    // Posts one of the program's own messages to the window; any thread.
    void Post(win32::UINT message, win32::WPARAM wParam = 0, win32::LPARAM lParam = 0) const;

private:
    static win32::LRESULT Procedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);

    Handler m_handler;
    win32::HWND m_window { 0 };
};

// Dispatches the calling thread's messages until WM_QUIT; returns the exit code it carries.
[[nodiscard]] int RunMessageLoop();

}

}  // namespace pondmark
