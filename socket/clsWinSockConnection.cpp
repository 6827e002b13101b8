#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "platform/win32/Thread.h"
#include "socket/HandOver.h"
#include "socket/SocketAddress.h"
#include "socket/WinSockEvents.h"

#include <limits>
#include <utility>
#include <string>

namespace {

// As many waiting connections as the system allows (it cuts larger values down to its own
// maximum): with a backlog of one, clients that arrive faster than the window's thread accepts
// them are turned away.
constexpr int kListenBacklog = std::numeric_limits<int>::max();

[[nodiscard]] int SocketType(std::int32_t protocol) noexcept
{
    return protocol == 0 ? winsock::SOCK_STREAM : 0;
}

[[nodiscard]] const winsock::sockaddr* AsSockaddr(const winsock::sockaddr_in& address) noexcept
{
    return reinterpret_cast<const winsock::sockaddr*>(&address);
}

}

void clsWinSock::Bind(std::int32_t lngLocalPort, std::u16string strLocalIP)
{
    if (m_SocketHandle.load() != winsock::INVALID_SOCKET)
        return;
    const winsock::SOCKET handle = winsock::socket(winsock::AF_INET, SocketType(m_Protocol.load()), 0);
    if (handle == winsock::INVALID_SOCKET) {
        ReportLastError();
        SetState(wskClosed);
        return;
    }
    m_SocketHandle.store(handle);

    // A name that cannot be resolved gives the all-ones address, which bind then refuses; the
    // failure is reported there.
    std::u16string dotted;
    const winsock::u_long address = ResolveHost(std::move(strLocalIP), dotted);
    const winsock::sockaddr_in local = MakeSocketAddress(lngLocalPort, address);
    if (winsock::bind(handle, AsSockaddr(local), sizeof local) == winsock::SOCKET_ERROR) {
        ReportLastError();
        CloseAfterFailure();
    }
}

void clsWinSock::Listen()
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET) {
        Bind(m_LocalPort.load(), LocalHostName());
        if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
            return;
    }
    const winsock::SOCKET handle = m_SocketHandle.load();
    if (winsock::WSAAsyncSelect(handle, m_Owner.load(), WSKMSG_SELECT, kListeningEvents) != 0) {
        ReportLastError();
        CloseAfterFailure();
        return;
    }
    SetState(wskListening);
    if (winsock::listen(handle, kListenBacklog) == winsock::SOCKET_ERROR) {
        ReportLastError();
        CloseAfterFailure();
    }
}

void clsWinSock::Connect(const std::u16string& strRemoteHost, std::int32_t lngRemotePort)
{
    if (m_SocketHandle.load() != winsock::INVALID_SOCKET)
        return;
    strConnectHost = strRemoteHost.empty() ? m_RemoteHost : strRemoteHost;
    lngConnectPort = lngRemotePort == 0 ? m_RemotePort.load() : lngRemotePort;

    const winsock::SOCKET handle = winsock::socket(winsock::AF_INET, SocketType(m_Protocol.load()), 0);
    if (handle == winsock::INVALID_SOCKET) {
        ReportLastError();
        SetState(wskClosed);
        return;
    }
    m_SocketHandle.store(handle);
    SetState(wskResolvingHost);

    const std::string host = runtime::ToAnsi(strConnectHost);
    const winsock::u_long address = winsock::inet_addr(host.c_str());
    if (address != winsock::INADDR_NONE) {
        ConnectToAddress(address);
        return;
    }
    // The lookup writes into this component's own buffer, which lives as long as the
    // component; the release cancels a lookup still pending.
    lngAsyncHandle = winsock::WSAAsyncGetHostByName(m_Owner.load(), WSKMSG_HOSTBYNAME, host.c_str(), bytHostEnt.data(),
                                                    static_cast<int>(bytHostEnt.size()));
    if (lngAsyncHandle != 0)
        return;
    ReportLastError();
    CloseAfterFailure();
}

void clsWinSock::ConnectToAddress(winsock::u_long lngAddress)
{
    SetState(wskConnecting);
    const winsock::SOCKET handle = m_SocketHandle.load();
    if (winsock::WSAAsyncSelect(handle, m_Owner.load(), WSKMSG_SELECT, kConnectionEvents) != 0) {
        ReportLastError();
        CloseAfterFailure();
        return;
    }
    // The socket does not block once notifications are selected: the outcome comes as
    // FD_CONNECT, so the result here says nothing.
    const winsock::sockaddr_in remote = MakeSocketAddress(lngConnectPort, lngAddress);
    (void)winsock::connect(handle, AsSockaddr(remote), sizeof remote);
}

void clsWinSock::Accept(std::intptr_t lngRequestID)
{
    if (m_SocketHandle.load() != winsock::INVALID_SOCKET)
        return;
    // Taking the socket empties the cell at once, so that whichever way adopting it ends, the
    // socket is closed exactly once: by this component, never again by the one that offered it.
    const auto handle = TakeHandOver(lngRequestID);
    if (!handle)
        return;
    m_SocketHandle.store(*handle);
    if (winsock::WSAAsyncSelect(*handle, m_Owner.load(), WSKMSG_SELECT, kConnectionEvents) != 0) {
        ReportLastError();
        CloseAfterFailure();
        return;
    }
    if (!TimerMode() && !IsSendThreadAlive())
        StartSendThread();
    SetState(wskConnected);
}

void clsWinSock::DisConnect()
{
    // The handle is forgotten before the socket is closed, so that a pump between two sends
    // sees that the socket has gone.
    const winsock::SOCKET handle = m_SocketHandle.exchange(winsock::INVALID_SOCKET);
    if (handle == winsock::INVALID_SOCKET)
        return;
    (void)winsock::shutdown(handle, winsock::SD_BOTH);
    (void)winsock::closesocket(handle);
    EndAcceptPause();
    ForgetConnection();
    SetState(wskClosed);
}

void clsWinSock::EndAcceptPause()
{
    if (std::exchange(m_acceptPaused, false))
        StopAcceptRetry();
}

void clsWinSock::CloseAfterFailure()
{
    const winsock::SOCKET handle = m_SocketHandle.exchange(winsock::INVALID_SOCKET);
    if (handle != winsock::INVALID_SOCKET)
        (void)winsock::closesocket(handle);
    EndAcceptPause();
    ForgetConnection();
    SetState(wskClosed);
}

void clsWinSock::ForgetConnection()
{
    std::lock_guard lock(m_mutex);
    if (!TimerMode() && lngThreadHandle != 0 && lngThreadHandle != win32::GetCurrentThreadHandle()) {
        // A suspended worker is cancelled; a running one stops at its next check. A worker that
        // calls this itself (from a handler of its own events) ends on its own, as it finds the
        // socket gone.
        win32::DWORD code = 0;
        if (win32::GetExitCodeThread(lngThreadHandle, &code) && code == win32::STILL_ACTIVE)
            (void)win32::TerminateThread(lngThreadHandle, 1);
        if (m_sendThreadResumed && m_pumpWorker == lngThreadHandle)
            m_pumpThread = 0;  // the stopping worker no longer holds the pump
    }
    lngThreadHandle = 0;
    m_sendThreadResumed = false;
    // What was received and not taken, and what was queued and not sent, belonged to this
    // connection; none of it may reach the next one.
    bytReceived.clear();
    bytSendQueue.clear();
    DropPausedRunLocked();
}
