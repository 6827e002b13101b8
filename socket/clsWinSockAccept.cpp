#include "socket/clsWinSock.h"

#include "platform/win32/Timer.h"
#include "socket/DottedAddress_p.h"
#include "socket/HandOver_p.h"
#include "socket/mdlWinSock.h"
#include "socket/WinSockEvents_p.h"

#include <utility>

// Accepting on a listening socket: each waiting connection is offered to the listeners in a
// hand-over cell, and a stretch without descriptors pauses FD_ACCEPT and retries on a timer.

void clsWinSock::ResumeAccepting()
{
    StopAcceptRetry();
    const winsock::SOCKET socket = m_SocketHandle.load();
    // A new selection looks afresh: a connection still waiting is announced at once.
    if (socket != winsock::INVALID_SOCKET)
        (void)winsock::WSAAsyncSelect(socket, m_Owner.load(), WSKMSG_SELECT, kListeningEvents);
}

void clsWinSock::StopAcceptRetry()
{
    if (m_Owner.load() != 0)
        (void)win32::KillTimer(m_Owner.load(), mdlWinSock::AcceptRetryTimerID(runtime::ObjPtr(this)));
}

void clsWinSock::AcceptIncoming()
{
    winsock::sockaddr_in peer { };
    int length = sizeof peer;
    const winsock::SOCKET accepted =
        winsock::accept(m_SocketHandle.load(), reinterpret_cast<winsock::sockaddr*>(&peer), &length);
    if (accepted == winsock::INVALID_SOCKET) {
        // Nothing to offer. A connection that went before it could be taken is no failure of
        // the listening socket; anything else is reported.
        const int error = winsock::WSAGetLastError();
        if (error == winsock::WSAEWOULDBLOCK)
            return;
        if (error != winsock::WSAEMFILE && error != winsock::WSAENOBUFS) {
            RaiseSocketError(static_cast<std::int16_t>(error));
            return;
        }
        // Out of descriptors: the waiting connection would be announced again at once and fail
        // the same way. Stop asking for it, try again a little later, and report the failure
        // once for the whole stretch.
        const winsock::SOCKET socket = m_SocketHandle.load();
        const win32::HWND owner = m_Owner.load();
        (void)winsock::WSAAsyncSelect(socket, owner, WSKMSG_SELECT, kListeningEvents & ~winsock::FD_ACCEPT);
        (void)win32::SetTimer(owner, mdlWinSock::AcceptRetryTimerID(runtime::ObjPtr(this)), mdlWinSock::kAcceptRetryPeriod,
                              &mdlWinSock::AcceptRetryTimerProc);
        if (!std::exchange(m_acceptPaused, true))
            RaiseSocketError(static_cast<std::int16_t>(error));
        return;
    }
    // The stretch without descriptors is over: the socket has listened all along.
    if (std::exchange(m_acceptPaused, false) && m_State.load() == wskError)
        SetState(wskListening);
    m_RemoteHostIP = DottedAddress(peer.sin_addr);
    // Parenthesised: where a C library header is seen too, ntohs may be a macro.
    m_RemotePort.store((winsock::ntohs)(peer.sin_port));

    const HandOverCell cell(accepted);
    const std::intptr_t requestID = cell.RequestID();
    m_shared->events.Raise([requestID](clsWinSockEvents& listener) { listener.ConnectionRequest(requestID); });
    // Not taken: the peer sees the connection closed.
    if (const winsock::SOCKET remaining = cell.Remaining(); remaining != winsock::INVALID_SOCKET)
        (void)winsock::closesocket(remaining);
}
