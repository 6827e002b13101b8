#pragma once

// Small helpers for the router's tests: a subscriber that answers "CallBackWindow" by name and
// records what it was given, and a real window whose own procedure records its messages.

#include "message_router/clsMessage.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Win32Types.h"
#include "platform/win32/Window.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace pondmark {

namespace router_test {

// One message as a subscriber or a window procedure saw it.
struct Seen {
    win32::HWND hWnd { 0 };
    win32::UINT uMsg { 0 };
    win32::WPARAM wParam { 0 };
    win32::LPARAM lParam { 0 };
    runtime::Boolean booReturn { runtime::False };
    // True when the platform delivered it as a sent message.
    bool sent { false };
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Who saw which message, in the order of a shared journal; the window's own procedure is -1.
struct Visit {
    int who { 0 };
    win32::UINT uMsg { 0 };
    friend bool operator==(const Visit&, const Visit&) = default;
};
inline constexpr int kOwnProcedure = -1;

// The five by-reference arguments of a CallBackWindow call, as the subscriber may change them.
struct CallArguments {
    std::span<runtime::Variant> raw;
    [[nodiscard]] win32::HWND hWnd() const { return raw[0].ToI4(); }
    [[nodiscard]] win32::UINT uMsg() const { return static_cast<win32::UINT>(raw[1].ToI8()); }
    [[nodiscard]] win32::WPARAM wParam() const { return static_cast<win32::WPARAM>(raw[2].ToI8()); }
    [[nodiscard]] win32::LPARAM lParam() const { return raw[3].ToI8(); }
    [[nodiscard]] runtime::Boolean booReturn() const { return raw[4].ToBoolean(); }
};

// A subscriber: records each call, then runs `action`, whose Variant is the call's result.
// Without an action it returns Empty and changes nothing.
class Subscriber final : public runtime::Object {
public:
    using Action = std::function<runtime::Variant(CallArguments)>;

    explicit Subscriber(std::vector<Visit>* journal = nullptr, int tag = 0) : m_journal(journal), m_tag(tag) { }

    Action action;
    std::vector<Seen> seen;
    // Where the call types landed, for the contract test.
    std::vector<runtime::VarType> argumentTypes;

    [[nodiscard]] int Tag() const noexcept { return m_tag; }
    // The messages seen, by number only.
    [[nodiscard]] std::vector<win32::UINT> Messages() const
    {
        std::vector<win32::UINT> messages;
        for (const Seen& each : seen)
            messages.push_back(each.uMsg);
        return messages;
    }

    runtime::Variant Invoke(std::string_view name, std::span<runtime::Variant> arguments) override
    {
        if (name != "CallBackWindow")
            return runtime::Object::Invoke(name, arguments);
        const CallArguments call { arguments };
        argumentTypes.clear();
        for (const runtime::Variant& argument : arguments)
            argumentTypes.push_back(argument.Type());
        const Seen one { call.hWnd(), call.uMsg(), call.wParam(), call.lParam(), call.booReturn(),
                         win32::InSendMessage() != 0 };
        seen.push_back(one);
        if (m_journal)
            m_journal->push_back(Visit { m_tag, one.uMsg });
        return action ? action(call) : runtime::Variant {};
    }

private:
    ~Subscriber() override = default;
    std::vector<Visit>* m_journal;
    int m_tag;
};

// An object that answers no operation by name.
class Mute final : public runtime::Object {
private:
    ~Mute() override = default;
};

// The answer of TestWindow's own procedure: tells its result apart from a subscriber's.
[[nodiscard]] constexpr win32::LRESULT OwnAnswer(win32::UINT uMsg) noexcept
{
    return 100000 + static_cast<win32::LRESULT>(uMsg);
}

// A real window of the calling thread whose own procedure records every message it receives
// (found through a property of the window, so that tests share no state) and answers
// OwnAnswer. Destroyed with the object.
class TestWindow {
public:
    TestWindow() : m_handle(win32::CreateWindow(&OwnProcedure))
    {
        (void)win32::SetProp(m_handle, kProperty, reinterpret_cast<win32::LONG_PTR>(this));
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow()
    {
        if (win32::IsWindow(m_handle))
            (void)win32::DestroyWindow(m_handle);
    }

    [[nodiscard]] win32::HWND Handle() const noexcept { return m_handle; }
    [[nodiscard]] static win32::LONG_PTR Procedure() noexcept
    {
        return reinterpret_cast<win32::LONG_PTR>(&OwnProcedure);
    }

    std::vector<Seen> seen;
    // Runs inside the own procedure, before it answers.
    std::function<void(const Seen&)> onMessage;
    // Shared with subscribers, to check the order in which everyone saw the messages (tag -1).
    std::vector<Visit>* journal { nullptr };

    [[nodiscard]] std::vector<win32::UINT> Messages() const
    {
        std::vector<win32::UINT> messages;
        for (const Seen& each : seen)
            messages.push_back(each.uMsg);
        return messages;
    }

private:
    static constexpr std::string_view kProperty = "router_test.TestWindow";

    static win32::LRESULT OwnProcedure(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam)
    {
        auto* self = reinterpret_cast<TestWindow*>(win32::GetProp(hWnd, kProperty));
        if (self) {
            const Seen one { hWnd, uMsg, wParam, lParam, runtime::False, win32::InSendMessage() != 0 };
            self->seen.push_back(one);
            if (self->journal)
                self->journal->push_back(Visit { kOwnProcedure, uMsg });
            if (self->onMessage)
                self->onMessage(one);
        }
        return OwnAnswer(uMsg);
    }

    win32::HWND m_handle;
};

// Dispatches every message that is waiting for the calling thread, and returns how many.
inline int PumpWaiting()
{
    int count = 0;
    win32::MSG msg {};
    while (win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE)) {
        (void)win32::DispatchMessage(&msg);
        ++count;
    }
    return count;
}

// How a component subscribes to its window: it finds the router through the window, creates one
// only when there is none, and keeps no reference between calls (the router keeps itself alive
// while it serves the window).
inline void Subscribe(runtime::Object* component, win32::HWND window)
{
    clsMessage* router = clsMessage::MessageClass(window);
    runtime::Ref<clsMessage> created;
    if (!router) {
        created = runtime::MakeRef<clsMessage>();
        router = created.get();
    }
    (void)router->AddMessage(component, window, runtime::True);
}

}

}  // namespace pondmark
