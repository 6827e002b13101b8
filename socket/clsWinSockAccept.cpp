#include "socket/clsWinSock.h"

#include "platform/win32/Timer.h"
#include "platform/winsock/AbortiveClose.h"
#include "socket/DottedAddress_p.h"
#include "socket/HandOver_p.h"
#include "socket/NoBuffers_p.h"
#include "socket/clsWinSock_p.h"
#include "socket/mdlWinSock.h"
#include "socket/WinSockEvents_p.h"

#include <exception>
#include <optional>
#include <utility>

// Accepting on a listening socket: the connections that wait are offered, one ConnectionRequest
// each in the order they came, to the listeners in a hand-over cell; a stretch without
// descriptors pauses FD_ACCEPT and retries on a timer.

namespace pondmark::detail {

void clsWinSockPrivate::ResumeAccepting()
{
    StopAcceptRetry();
    const winsock::SOCKET socket = m_SocketHandle.load();
    // A new selection looks afresh: a connection still waiting is announced at once.
    if (socket != winsock::INVALID_SOCKET)
        (void)CallOrNoBuffers(
            [&] { return winsock::WSAAsyncSelect(socket, m_Owner.load(), WSKMSG_SELECT, ListeningEvents()); },
            winsock::SOCKET_ERROR);
}

void clsWinSockPrivate::StopAcceptRetry()
{
    if (m_Owner.load() != 0)
        (void)win32::KillTimer(m_Owner.load(), mdlWinSock::AcceptRetryTimerID(runtime::ObjPtr(&q)));
}

namespace {

// The most connections offered for one FD_ACCEPT. A listener drains what waits before the
// window's thread goes back to its queue, where the next FD_ACCEPT would wait behind the
// notifications of every busy connection; the bound keeps a storm of connections from holding
// those connections off for long.
constexpr int kMostAcceptedAtOnce = 64;

}

void clsWinSockPrivate::AcceptIncoming()
{
    const winsock::SOCKET listening = m_SocketHandle.load();
    for (int offered = 0; offered < kMostAcceptedAtOnce; ++offered) {
        // A handler may have closed the listener, or made it another socket.
        if (m_SocketHandle.load() != listening || !AcceptOne())
            return;
    }
}

bool clsWinSockPrivate::AcceptOne()
{
    winsock::sockaddr_in peer { };
    int length = sizeof peer;
    const winsock::SOCKET accepted = CallOrNoBuffers(
        [&] { return winsock::accept(m_SocketHandle.load(), reinterpret_cast<winsock::sockaddr*>(&peer), &length); },
        winsock::INVALID_SOCKET);
    if (accepted == winsock::INVALID_SOCKET) {
        // Nothing to offer. A connection that went before it could be taken is no failure of
        // the listening socket; anything else is reported.
        const int error = winsock::WSAGetLastError();
        if (error == winsock::WSAEWOULDBLOCK)
            return false;
        if (error != winsock::WSAEMFILE && error != winsock::WSAENOBUFS) {
            RaiseSocketError(static_cast<std::int16_t>(error));
            return false;
        }
        // Out of descriptors: the waiting connection would be announced again at once and fail
        // the same way. Stop asking for it, try again a little later, and report the failure
        // once for the whole stretch.
        const winsock::SOCKET socket = m_SocketHandle.load();
        const win32::HWND owner = m_Owner.load();
        // Short of memory for these, the pause is left to the notifications, which come again.
        (void)StepSucceeds([&] {
            (void)winsock::WSAAsyncSelect(socket, owner, WSKMSG_SELECT, ListeningEvents() & ~winsock::FD_ACCEPT);
            (void)win32::SetTimer(owner, mdlWinSock::AcceptRetryTimerID(runtime::ObjPtr(&q)),
                                  mdlWinSock::kAcceptRetryPeriod, &mdlWinSock::AcceptRetryTimerProc);
        });
        if (!std::exchange(m_acceptPaused, true))
            RaiseSocketError(static_cast<std::int16_t>(error));
        return false;
    }
    // The stretch without descriptors is over: the socket has listened all along.
    if (std::exchange(m_acceptPaused, false) && m_State.load() == wskError)
        SetState(wskListening);

    std::optional<HandOverCell> cell;
    if (!StepSucceeds([&] {
            m_RemoteHostIP = DottedAddress(peer.sin_addr);
            cell.emplace(accepted);
        })) {
        // No memory to offer it: the peer sees its connection reset, and the socket listens on.
        (void)winsock::AbortiveClose(accepted);
        ReportNoBuffers();
        return false;
    }
    // Parenthesised: where a C library header is seen too, ntohs may be a macro.
    m_RemotePort.store((winsock::ntohs)(peer.sin_port));

    // Not taken: the peer sees the connection closed; reset, when a handler failed (the
    // connection was not refused, something went wrong).
    struct Untaken {
        const HandOverCell& cell;
        const int failures = std::uncaught_exceptions();
        ~Untaken()
        {
            const winsock::SOCKET remaining = cell.Remaining();
            if (remaining == winsock::INVALID_SOCKET)
                return;
            if (std::uncaught_exceptions() > failures)
                (void)winsock::AbortiveClose(remaining);
            else
                (void)winsock::closesocket(remaining);
        }
    } untaken { *cell };
    const std::intptr_t requestID = cell->RequestID();
    m_shared->events.Raise([requestID](clsWinSockEvents& listener) { listener.ConnectionRequest(requestID); });
    return true;
}

}  // namespace pondmark::detail
