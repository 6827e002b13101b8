#include "bench/DispatchBench.h"

#include "bench/Harness.h"
#include "bench/OwnerWindow.h"
#include "message_router/clsMessage.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"
#include "socket/clsWinSock.h"

#include <vector>

namespace pondmark {

namespace bench::dispatch {

namespace {

constexpr win32::UINT kMessage = win32::WM_USER + 77;

// What the window itself does with the message, the same in both cases: it counts it.
thread_local std::uint64_t t_handled = 0;

win32::LRESULT CountingProcedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (message == kMessage) {
        t_handled += wParam;
        return 0;
    }
    return win32::DefWindowProc(window, message, wParam, lParam);
}

class Window {
public:
    Window() : m_window(win32::CreateWindow(&CountingProcedure))
    {
        if (m_window == 0)
            throw JobFailure("CreateWindow failed");
    }
    ~Window() { (void)win32::DestroyWindow(m_window); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    [[nodiscard]] win32::HWND Handle() const noexcept { return m_window; }

private:
    win32::HWND m_window;
};

double SendAll(win32::HWND window, int messages)
{
    t_handled = 0;
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i)
        (void)win32::SendMessage(window, kMessage, 1, i);
    const auto end = Clock::now();
    if (t_handled != static_cast<std::uint64_t>(messages))
        throw JobFailure("the window did not receive every message");
    return SecondsBetween(start, end) * 1e9 / messages;
}

}

double PlainProcedure(int messages)
{
    const Window window;
    return SendAll(window.Handle(), messages);
}

double Router(int messages, int subscribers)
{
    const Window window;
    // The subscribers are the system's own: socket components that own no socket, to which
    // the message is not theirs, as the window's ordinary messages are not.
    std::vector<runtime::Ref<clsWinSock>> subscribed;
    for (int i = 0; i < subscribers; ++i) {
        subscribed.push_back(runtime::MakeRef<clsWinSock>());
        SetOwner(*subscribed.back(), window.Handle());
    }
    const clsMessage* router = clsMessage::MessageClass(window.Handle());
    if (!router || router->MessageCount() != subscribers)
        throw JobFailure("the subscribers are not all subscribed");
    // Each component withdraws from the router as it goes.
    return SendAll(window.Handle(), messages);
}

}

}  // namespace pondmark
