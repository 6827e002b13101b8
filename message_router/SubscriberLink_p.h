#pragma once

// The routers' hold on one subscriber. Every entry of a subscriber, in every router, shares its
// link. A router calls the subscriber only through a pin, which counts the subscriber for the
// call and which a link gives only while the subscriber is counted and has not withdrawn, so no
// router calls a subscriber that is going away or takes a reference to it from 0. The
// subscriber withdraws from any thread; its entries then call nobody, and each router drops
// them on its own thread.

#include "message_router/MessageSubscriber.h"
#include "platform/runtime/Object.h"
#include "platform/win32/Win32Types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class SubscriberLink {
public:
    // A counted hold on the subscriber for one call; empty when the link gave none.
    struct Pin {
        runtime::Ref<runtime::Object> object;
        MessageSubscriber* typed { nullptr };
        explicit operator bool() const noexcept { return static_cast<bool>(object); }
    };

    // The link of `subscriber` (made when it has none); `typed` is the same object through its
    // declared CallBackWindow, or nullptr.
    [[nodiscard]] static std::shared_ptr<SubscriberLink> For(runtime::Object* subscriber, MessageSubscriber* typed);
    // Withdraws `subscriber`: once this returns, no link of it gives a pin. Returns the windows
    // whose routers still hold entries of it.
    [[nodiscard]] static std::vector<win32::HWND> Withdraw(const runtime::Object* subscriber);

    SubscriberLink(runtime::Object* subscriber, MessageSubscriber* typed) noexcept;
    ~SubscriberLink();
    SubscriberLink(const SubscriberLink&) = delete;
    SubscriberLink& operator=(const SubscriberLink&) = delete;

    // A router with entries of this subscriber serves `window`.
    void NoteWindow(win32::HWND window);
    [[nodiscard]] Pin TryPin();
    [[nodiscard]] bool Withdrawn() const noexcept { return m_withdrawn.load(std::memory_order_acquire); }

private:
    const runtime::Object* const m_key;
    std::mutex m_mutex;
    // Both null once withdrawn; guarded by m_mutex, which a withdrawal takes, so that a pin
    // never counts an object whose release has gone past its withdrawal.
    runtime::Object* m_subscriber;
    MessageSubscriber* m_typed;
    std::vector<win32::HWND> m_windows;
    std::atomic<bool> m_withdrawn { false };
};
