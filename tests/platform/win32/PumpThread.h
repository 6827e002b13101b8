#pragma once

// Test support: windows whose procedure is a std::function (kept in a window property), and
// a thread that owns such a window and pumps its queue until it is told to stop.

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <functional>
#include <future>
#include <thread>

namespace pondmark {

namespace win32::test {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline constexpr const char* kHandlerProperty = "test.handler";
// Posted to a pump thread's window: the loop ends.
inline constexpr UINT kStopPump = WM_USER + 900;

inline LRESULT HandlerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* const handler = reinterpret_cast<Handler*>(GetProp(window, kHandlerProperty));
    if (handler == nullptr || !*handler)
        return DefWindowProc(window, message, wParam, lParam);
    return (*handler)(window, message, wParam, lParam);
}

// A window on the calling thread that calls `handler`, which must outlive it.
[[nodiscard]] inline HWND CreateHandlerWindow(Handler& handler)
{
    const HWND window = CreateWindow(&HandlerProc);
    SetProp(window, kHandlerProperty, reinterpret_cast<LONG_PTR>(&handler));
    return window;
}

class PumpThread {
public:
    explicit PumpThread(Handler handler)
        : m_handler(std::move(handler))
    {
        std::promise<HWND> created;
        auto window = created.get_future();
        m_thread = std::thread([this, &created] {
            const HWND own = CreateHandlerWindow(m_handler);
            // A window of its own for the stop request, so that a test may destroy the other.
            m_control = CreateWindow();
            created.set_value(own);
            MSG msg;
            while (GetMessage(&msg, 0, 0, 0) > 0) {
                if (msg.message == kStopPump)
                    PostQuitMessage(0);
                DispatchMessage(&msg);
            }
            DestroyWindow(own);
            DestroyWindow(m_control);
        });
        m_window = window.get();
    }
    PumpThread(const PumpThread&) = delete;
    PumpThread& operator=(const PumpThread&) = delete;
    ~PumpThread()
    {
        PostMessage(m_control, kStopPump, 0, 0);
        m_thread.join();
    }

    [[nodiscard]] HWND Window() const noexcept { return m_window; }

private:
    Handler m_handler;
    HWND m_window { 0 };
    HWND m_control { 0 };
    std::thread m_thread;
};

}

}  // namespace pondmark
