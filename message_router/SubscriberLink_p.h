#pragma once

// The routers' hold on one subscriber. Every entry of a subscriber, in every router, shares its
// link. A router calls the subscriber only through a pin, which counts the subscriber for the
// call and which a link gives only while the subscriber is counted and has not withdrawn, so no
// router calls a subscriber that is going away or takes a reference to it from 0. The
// subscriber withdraws from any thread; its entries then call nobody, and each router drops
// them on its own thread.
//
// A pin takes no lock: every message of a window pins each of its subscribers, while a
// withdrawal is rare. An attempt to pin announces itself before it looks at the subscriber, and
// a withdrawal, once it has marked the link, waits for the announced attempts to end, so the
// subscriber's memory outlives every attempt that could still see it unwithdrawn.

#include "message_router/MessageSubscriber.h"
#include "platform/runtime/Object.h"
#include "platform/win32/Win32Types.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace pondmark {

namespace detail {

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
    // Advances with every withdrawal (and every link made withdrawn): a router that saw the
    // same number at its last look at its entries has none to drop.
    [[nodiscard]] static std::uint64_t Withdrawals() noexcept { return s_withdrawals.load(std::memory_order_acquire); }

    SubscriberLink(runtime::Object* subscriber, MessageSubscriber* typed) noexcept;
    ~SubscriberLink();
    SubscriberLink(const SubscriberLink&) = delete;
    SubscriberLink& operator=(const SubscriberLink&) = delete;

    // A router with entries of this subscriber serves `window`.
    void NoteWindow(win32::HWND window);
    [[nodiscard]] Pin TryPin() noexcept;
    [[nodiscard]] bool Withdrawn() const noexcept { return m_withdrawn.load(std::memory_order_acquire); }
    // The messages the subscriber declared it acts on (MessageSubscriber::MessagesActedOn);
    // empty when it acts on every message.
    [[nodiscard]] std::span<const win32::UINT> ActedOn() const noexcept
    {
        return std::span<const win32::UINT>(m_actedOn).first(m_actsOnSome ? m_actedCount : 0);
    }
    // Whether it acts on uMsg only for the wParam values it has declared as its key (see
    // MessageSubscriber::MessagesKeyed).
    [[nodiscard]] bool KeyedOn(win32::UINT uMsg) const noexcept
    {
        for (std::size_t index = 0; index < m_keyedCount; ++index)
            if (m_keyedOn[index] == uMsg)
                return true;
        return false;
    }
    // False when the subscriber declared that it does nothing with uMsg (see
    // MessageSubscriber::MessagesActedOn): its call would return 0 and change nothing.
    [[nodiscard]] bool ActsOn(win32::UINT uMsg) const noexcept
    {
        if (!m_actsOnSome)
            return true;
        // Every slot is compared: the unused ones repeat the first number.
        bool found = false;
        for (const win32::UINT each : m_actedOn)
            found |= each == uMsg;
        return found;
    }

private:
    static void NoteWithdrawal() noexcept;

    static inline std::atomic<std::uint64_t> s_withdrawals { 0 };

    const runtime::Object* const m_key;
    // Touched by a pin only while m_withdrawn was false when the pin announced itself.
    runtime::Object* const m_subscriber;
    MessageSubscriber* const m_typed;
    // What the typed subscriber acts on, read when the link is made; false: everything.
    bool m_actsOnSome { false };
    std::size_t m_actedCount { 0 };
    std::array<win32::UINT, MessageSubscriber::kMostMessagesActedOn> m_actedOn {};
    // What it is keyed on, among those (read when the link is made too).
    std::size_t m_keyedCount { 0 };
    std::array<win32::UINT, MessageSubscriber::kMostMessagesActedOn> m_keyedOn {};
    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::vector<win32::HWND> m_windows;
    std::atomic<bool> m_withdrawn { false };
    // The pins under way; a withdrawal waits for it to reach 0, on m_pinsEnded under m_mutex
    // (not on the atomic itself: MinGW's libstdc++ 12 can lose an atomic wait's wake-up).
    std::atomic<std::uint32_t> m_pinning { 0 };
    std::condition_variable m_pinsEnded;
};

}  // namespace detail

}  // namespace pondmark
