#pragma once

// The state of a clsMessage and the work of its dispatch, kept out of the installed header so
// that a user's object holds a pointer only: the lists, the held messages and the hook can
// change without changing the layout of clsMessage, or what a user's build has to see.
//
// Not guarded: the router's window's thread only, as clsMessage.h says. Part of clsMessage, not
// an interface of its own: only the router's sources use it, and they reach every member.

#include "message_router/SubscriptionList_p.h"
#include "message_router/clsMessage.h"
#include "platform/runtime/Object.h"
#include "platform/win32/Win32Types.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace pondmark {

namespace detail {

class SubscriberLink;

class clsMessagePrivate {
public:
    // `router` owns this state and outlives it; its counts are taken and given back from here.
    explicit clsMessagePrivate(clsMessage& router);
    ~clsMessagePrivate();
    clsMessagePrivate(const clsMessagePrivate&) = delete;
    clsMessagePrivate& operator=(const clsMessagePrivate&) = delete;

    // A posted message that arrived during a dispatch, with the procedure it is to reach.
    struct HeldMessage {
        win32::HWND hWnd;
        win32::UINT uMsg;
        win32::WPARAM wParam;
        win32::LPARAM lParam;
        win32::LONG_PTR prevWndProc;
    };

    [[nodiscard]] runtime::Boolean RemoveChildEntry(win32::HWND lngWindow);
    [[nodiscard]] runtime::Boolean AppendChildEntry(win32::HWND lngWindow, std::intptr_t lngSubscriber,
                                                    runtime::Boolean booDeliver, std::shared_ptr<SubscriberLink> link);
    [[nodiscard]] runtime::Boolean HookWindow(win32::HWND lngWindow) noexcept;
    [[nodiscard]] runtime::Boolean UnhookWindow() noexcept;
    // The first entry of lngChildWindow that delivers, or nullptr; valid until the list changes.
    [[nodiscard]] const MessageEntry* FindChildSubscriber(win32::HWND lngChildWindow) const noexcept;

    // The body of clsMessage::CallBackWindow, inline in it (clsMessageDispatch.cpp): every
    // message passes here, and a call of its own would add to each.
    win32::LRESULT CallBackWindow(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                  win32::LPARAM lParam) noexcept;
    // One full dispatch: the subscribers, then (unless one kept the message) prevWndProc.
    win32::LRESULT Dispatch(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam,
                            win32::LONG_PTR prevWndProc) noexcept;
    // The MessageList part of a dispatch: the entries that act on the message, in order.
    template<typename Values>
    void CallMessageList(Values& values) noexcept;
    // The same, by position from `position` on, for a walk that a removal disturbed or a
    // message whose key no entry has.
    template<typename Values>
    void CallMessageListByPosition(Values& values, std::size_t position) noexcept;
    // Drops the entries of subscribers that withdrew from another thread; unhooks when that
    // empties MessageList. Outside a dispatch only, so no position shifts under one. Needed
    // only when SubscriberLink::Withdrawals() has moved from m_withdrawalsSeen.
    void DropWithdrawnEntries() noexcept;
    // Dispatches the held messages, oldest first, until none is left.
    void DispatchHeld() noexcept;
    // After the window's WM_DESTROY: gives up the hook, which the window no longer needs, and
    // the held messages that it can no longer receive.
    void ForgetDestroyedWindow(win32::HWND hWnd) noexcept;

    // The fields that every message reads come first and the lists last, which span several
    // cache lines of their own: a dispatch then reads one or two lines of the rest.
    clsMessage& m_router;
    win32::LONG_PTR lngPrevWndProc { 0 };
    // The procedure that the running dispatch hands its message to; 0 when none is running.
    win32::LONG_PTR m_dispatchWndProc { 0 };
    // SubscriberLink::Withdrawals() when the lists were last rid of withdrawn entries.
    std::uint64_t m_withdrawalsSeen { 0 };
    // Set while the window's property names this router: the router keeps itself alive then.
    runtime::Ref<clsMessage> m_keptAliveByHook;
    // The calls of CallBackWindow under way (nested ones included). While there are any, the
    // hook's count outlives the hook, in m_keptAliveUntilCallsEnd, and goes when the outermost
    // call returns: a subscriber may withdraw the last subscription, or the window may be
    // destroyed, in the middle of a call, and the router must outlive it.
    runtime::Ref<clsMessage> m_keptAliveUntilCallsEnd;
    int m_callDepth { 0 };
    win32::HWND lngHookedWnd { 0 };
    runtime::Boolean booInCallBack { runtime::False };
    // The hooked window was destroyed during a dispatch: unhook once the dispatch has ended.
    bool m_hookedWindowDestroyed { false };
    std::deque<HeldMessage> m_held;
    std::vector<MessageEntry> ChildMessageList;
    // The subscriptions to the window's messages, in order, with the routes that take each
    // message to the ones that act on it (SubscriptionList_p.h).
    SubscriptionList MessageList;

    class CallScope;
};

}

}  // namespace pondmark
