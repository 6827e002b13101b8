#include "bench/DispatchBench.h"

#include "bench/Harness.h"
#include "message_router/clsMessage.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <string_view>
#include <vector>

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

// A subscriber that does as little as a subscriber can: it counts the message.
class CountingSubscriber final : public runtime::Object {
public:
    runtime::Variant Invoke(std::string_view name, std::span<runtime::Variant> arguments) override
    {
        if (name != "CallBackWindow" || arguments.size() != 5)
            return runtime::Object::Invoke(name, arguments);
        ++count;
        return { };
    }
    std::uint64_t count { 0 };
};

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
    std::vector<runtime::Ref<CountingSubscriber>> subscribed;
    {
        const runtime::Ref<clsMessage> router = runtime::MakeRef<clsMessage>();
        for (int i = 0; i < subscribers; ++i) {
            subscribed.push_back(runtime::MakeRef<CountingSubscriber>());
            (void)router->AddMessage(subscribed.back().get(), window.Handle(), runtime::True);
        }
    }
    const double perMessage = SendAll(window.Handle(), messages);
    for (const auto& subscriber : subscribed) {
        if (subscriber->count != static_cast<std::uint64_t>(messages))
            throw JobFailure("a subscriber did not receive every message");
        if (clsMessage* router = clsMessage::MessageClass(window.Handle()))
            (void)router->DeleteMessage(subscriber.get(), window.Handle());
    }
    return perMessage;
}

}
