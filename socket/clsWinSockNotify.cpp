#include "socket/clsWinSock.h"

// The component as a subscriber of its owner window's router: the subscription, its withdrawal
// (from whichever thread the release happens on), and the switch that turns
// each socket notification and lookup completion into the component's events.

#include "message_router/clsMessage.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Window.h"
#include "socket/NoBuffers_p.h"
#include "socket/SendPump_p.h"
#include "socket/WinSockEvents_p.h"
#include "socket/clsWinSock_p.h"

#include <array>
#include <cstring>
#include <optional>
#include <utility>

namespace pondmark::detail {

void clsWinSockPrivate::Owner(win32::HWND lngNewValue)
{
    // The owner window is set once; later values are ignored, and 0 leaves it unset.
    if (lngNewValue == 0 || m_Owner.load() != 0)
        return;
    m_Owner.store(lngNewValue);

    // The window's router, created (and the window hooked) by its first subscription. The
    // router keeps itself alive while it serves the window, so the reference made here is let
    // go at once; the router holds this component uncounted until ReleaseOwner.
    const bool subscribed = StepSucceeds([&] {
        clsMessage* router = clsMessage::MessageClass(lngNewValue);
        runtime::Ref<clsMessage> created;
        if (!router) {
            created = runtime::MakeRef<clsMessage>();
            router = created.get();
        }
        (void)router->AddMessage(&q, lngNewValue, runtime::True);
    });
    if (!subscribed) {
        // Without a subscription no notification would reach the component: the window is not
        // taken, so that a later Owner may try again.
        m_Owner.store(0);
        ReportNoBuffers();
        return;
    }
    // A socket or a lookup made before the owner was set is keyed now.
    if (const winsock::SOCKET socket = m_SocketHandle.load(); socket != winsock::INVALID_SOCKET)
        KeyNotifications(WSKMSG_SELECT, socket);
    if (lngAsyncHandle != 0)
        KeyNotifications(WSKMSG_HOSTBYNAME, lngAsyncHandle);
}

void clsWinSockPrivate::KeyNotifications(win32::UINT uMsg, std::optional<win32::WPARAM> key) noexcept
{
    // The router belongs to the window's thread. A key given on another thread (a DisConnect on
    // the send worker, say) is left unsaid: the router then reaches this component among all
    // that are keyed on the message, and the comparisons in CallBackWindow pick it out, so
    // nothing is missed, only found more slowly.
    const win32::HWND owner = m_Owner.load();
    if (owner == 0 || win32::GetWindowThreadId(owner) != win32::GetCurrentThreadId())
        return;
    try {
        if (clsMessage* router = clsMessage::MessageClass(owner))
            router->SetKey(&q, uMsg, key);
    } catch (...) {
        // Out of memory for the route: the router finds the component the slow way, as above.
    }
}

void clsWinSockPrivate::ReleaseOwner()
{
    // The router holds this component by its address, uncounted: withdraw before going. On the
    // window's thread, between two messages, the subscription goes at once (the router's
    // pointer is not counted and is used at once). Anywhere else the withdrawal only stops
    // every call from here on, and the router drops the entry on its own thread, between two
    // messages: on another thread the router must not be touched, and inside its dispatch (a
    // release from one of the router's calls) a removal would move the next subscriber down a
    // position, and that one would miss the notification under way, which nothing repeats.
    const win32::HWND owner = m_Owner.load();
    if (owner != 0 && win32::GetWindowThreadId(owner) == win32::GetCurrentThreadId()) {
        if (clsMessage* router = clsMessage::MessageClass(owner); router && !router->Dispatching())
            (void)router->DeleteMessage(&q, owner);
    }
    clsMessage::Withdraw(&q);
}

clsWinSock::CloseReason clsWinSockPrivate::LastClose() const
{
    if (m_lastCloseError == 0)
        return {};
    clsWinSock::CloseReason reason { m_lastCloseError, {} };
    // Short of memory the number alone tells it.
    (void)StepSucceeds([&] { reason.Description = ErrorText(m_lastCloseError); });
    return reason;
}

namespace {

constexpr std::array<win32::UINT, 2> kActedOn { WSKMSG_SELECT, WSKMSG_HOSTBYNAME };

}

}  // namespace pondmark::detail

namespace pondmark {

std::span<const win32::UINT> clsWinSock::MessagesActedOn() const noexcept
{
    return detail::kActedOn;
}

std::span<const win32::UINT> clsWinSock::MessagesKeyed() const noexcept
{
    // Both carry their subject in wParam: the socket handle, the lookup's task handle.
    return detail::kActedOn;
}

}  // namespace pondmark

namespace pondmark::detail {

std::int32_t clsWinSockPrivate::CallBackWindow([[maybe_unused]] win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam,
                                        win32::LPARAM& lParam, [[maybe_unused]] runtime::Boolean& booReturn)
{
    // Only the two message numbers of MessagesActedOn reach this from the router; a caller by
    // name may pass any message, which costs a few comparisons and nothing else. The message
    // number is compared first, since a socket handle and a lookup's task handle may be the
    // same number.
    if (uMsg == WSKMSG_SELECT) {
        const winsock::SOCKET socket = m_SocketHandle.load();
        if (socket == winsock::INVALID_SOCKET || wParam != static_cast<win32::WPARAM>(socket))
            return 0;
        // A listener may drop the last reference in one of the events below. The router calls
        // with a reference of its own, so this one is never taken from 0.
        const runtime::Ref<clsWinSock> protector(&q);
        const auto error = static_cast<std::int16_t>(clsMessage::HIWORD(lParam));
        switch (clsMessage::LOWORD(lParam)) {
        case winsock::FD_READ:
            if (error != 0)
                RaiseSocketError(error);
            else
                ReadIncoming();
            break;
        case winsock::FD_ACCEPT:
            AcceptIncoming();
            break;
        case winsock::FD_CONNECT:
            if (error != 0) {
                ReportFailedAttempt(error);
                break;
            }
            ConnectionMade();
            break;
        case winsock::FD_CLOSE:
            ClosedByPeer(error);
            break;
        case winsock::FD_WRITE:
            m_pump->ContinueOnWritable();
            break;
        default:
            break;
        }
        return 0;
    }

    if (uMsg == WSKMSG_HOSTBYNAME && lngAsyncHandle != 0 && wParam == static_cast<win32::WPARAM>(lngAsyncHandle)) {
        const runtime::Ref<clsWinSock> protector(&q);
        (void)winsock::WSACancelAsyncRequest(lngAsyncHandle);
        lngAsyncHandle = 0;
        KeyNotifications(WSKMSG_HOSTBYNAME, std::nullopt);
        // The attempt that asked for it has gone (DisConnect, perhaps a new Connect since): the
        // answer is nobody's, and the component, closed or busy with another connection, is
        // left as it is.
        if (std::exchange(m_lookupSocket, winsock::INVALID_SOCKET) != m_SocketHandle.load())
            return 0;
        const auto error = static_cast<std::int16_t>(clsMessage::HIWORD(lParam));
        if (error != 0) {
            ReportFailedAttempt(error);
            return 0;
        }
        // The entry, and the data its pointers lead to, lie inside bytHostEnt.
        winsock::hostent entry { };
        std::memcpy(&entry, bytHostEnt.data(), sizeof entry);
        char* first = nullptr;
        if (entry.h_addr_list)
            std::memcpy(&first, entry.h_addr_list, sizeof first);
        if (!first) {
            // A name with no address: nothing to connect to.
            ReportFailedAttempt(static_cast<std::int16_t>(winsock::WSANO_DATA));
            return 0;
        }
        winsock::u_long address = 0;
        std::memcpy(&address, first, sizeof address);
        ConnectToAddress(address);
    }
    return 0;
}

void clsWinSockPrivate::ConnectionMade()
{
    SetState(wskConnected);
    // Also when a handler of Connect fails: blocks queued while connecting must still go.
    struct Pump {
        clsWinSockPrivate& component;
        ~Pump() { (void)StepSucceeds([this] { component.m_pump->OnConnected(); }); }
    } pump { *this };
    m_shared->events.Raise([](clsWinSockEvents& listener) { listener.Connect(); });
}

void clsWinSockPrivate::ClosedByPeer(std::int16_t error)
{
    m_lastCloseError = error;
    m_peerClosedSocket.store(m_SocketHandle.load());
    SetState(wskClosing);
    // Closed after the event, also when a handler fails.
    struct Closed {
        clsWinSockPrivate& component;
        ~Closed() { component.SetState(wskClosed); }
    } closed { *this };
    m_shared->events.Raise([](clsWinSockEvents& listener) { listener.DisConnect(); });
}

}  // namespace pondmark::detail
