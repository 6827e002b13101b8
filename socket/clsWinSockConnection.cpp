#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "platform/win32/Thread.h"
#include "platform/winsock/AbortiveClose.h"
#include "socket/HandOver_p.h"
#include "socket/NoBuffers_p.h"
#include "socket/SendPump_p.h"
#include "socket/SocketAddress_p.h"
#include "socket/WinSockEvents_p.h"
#include "socket/clsWinSock_p.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pondmark::detail {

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

[[nodiscard]] winsock::SOCKET NewSocket(std::int32_t protocol) noexcept
{
    return CallOrNoBuffers([protocol] { return winsock::socket(winsock::AF_INET, SocketType(protocol), 0); },
                           winsock::INVALID_SOCKET);
}

[[nodiscard]] int SelectEvents(winsock::SOCKET handle, win32::HWND owner, long events) noexcept
{
    return CallOrNoBuffers([&] { return winsock::WSAAsyncSelect(handle, owner, WSKMSG_SELECT, events); },
                           winsock::SOCKET_ERROR);
}

}

void clsWinSockPrivate::Bind(std::int32_t lngLocalPort, std::u16string strLocalIP)
{
    if (m_SocketHandle.load() != winsock::INVALID_SOCKET)
        return;
    const winsock::SOCKET handle = NewSocket(m_Protocol.load());
    if (handle == winsock::INVALID_SOCKET) {
        ReportLastErrorOfAttempt();
        return;
    }
    m_SocketHandle.store(handle);
    KeyNotifications(WSKMSG_SELECT, handle);
    if (!ApplySocketOptions(handle, false)) {
        ReportLastErrorOfAttempt();
        return;
    }

    // A name that cannot be resolved gives the all-ones address, which bind then refuses; the
    // failure is reported there.
    winsock::u_long address = winsock::INADDR_NONE;
    if (!StepSucceeds([&] {
            std::u16string dotted;
            address = ResolveHost(std::move(strLocalIP), dotted);
        })) {
        ReportFailedAttempt(static_cast<std::int16_t>(winsock::WSAENOBUFS));
        return;
    }
    const winsock::sockaddr_in local = MakeSocketAddress(lngLocalPort, address);
    if (winsock::bind(handle, AsSockaddr(local), sizeof local) == winsock::SOCKET_ERROR)
        ReportLastErrorOfAttempt();
}

void clsWinSockPrivate::Listen()
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET) {
        const std::int32_t before = m_State.load();
        Bind(m_LocalPort.load(), LocalHostName());
        // Bind has reported its failure; a handler of that Error may have begun an attempt of
        // its own (a Connect), which is not this Listen's to take over.
        if (m_SocketHandle.load() == winsock::INVALID_SOCKET || m_State.load() != before)
            return;
    }
    const winsock::SOCKET handle = m_SocketHandle.load();
    if (SelectEvents(handle, m_Owner.load(), ListeningEvents()) != 0) {
        ReportLastErrorOfAttempt();
        return;
    }
    SetState(wskListening);
    if (winsock::listen(handle, kListenBacklog) == winsock::SOCKET_ERROR)
        ReportLastErrorOfAttempt();
}

void clsWinSockPrivate::Connect(const std::u16string& strRemoteHost, std::int32_t lngRemotePort)
{
    if (m_SocketHandle.load() != winsock::INVALID_SOCKET)
        return;
    m_pump->OnNewConnection();
    if (!StepSucceeds([&] { strConnectHost = strRemoteHost.empty() ? m_RemoteHost : strRemoteHost; })) {
        ReportFailedAttempt(static_cast<std::int16_t>(winsock::WSAENOBUFS));
        return;
    }
    lngConnectPort = lngRemotePort == 0 ? m_RemotePort.load() : lngRemotePort;

    const winsock::SOCKET handle = NewSocket(m_Protocol.load());
    if (handle == winsock::INVALID_SOCKET) {
        ReportLastErrorOfAttempt();
        return;
    }
    m_SocketHandle.store(handle);
    KeyNotifications(WSKMSG_SELECT, handle);
    if (!ApplySocketOptions(handle, false)) {
        ReportLastErrorOfAttempt();
        return;
    }
    SetState(wskResolvingHost);

    std::string host;
    if (!StepSucceeds([&] { host = runtime::ToAnsi(strConnectHost); })) {
        ReportFailedAttempt(static_cast<std::int16_t>(winsock::WSAENOBUFS));
        return;
    }
    const winsock::u_long address = winsock::inet_addr(host.c_str());
    if (address != winsock::INADDR_NONE) {
        ConnectToAddress(address);
        return;
    }
    // The lookup writes into this component's own buffer, which lives as long as the
    // component; the release cancels a lookup still pending. So does a new lookup: one that an
    // earlier attempt left running (DisConnect does not cancel it) would write into the same
    // buffer, and the release would no longer know it.
    if (lngAsyncHandle != 0)
        (void)winsock::WSACancelAsyncRequest(std::exchange(lngAsyncHandle, 0));
    m_lookupSocket = handle;
    lngAsyncHandle = CallOrNoBuffers(
        [&] {
            return winsock::WSAAsyncGetHostByName(m_Owner.load(), WSKMSG_HOSTBYNAME, host.c_str(), bytHostEnt.data(),
                                                  static_cast<int>(bytHostEnt.size()));
        },
        winsock::HANDLE { 0 });
    // The completion is dispatched on this thread, after this call has returned.
    KeyNotifications(WSKMSG_HOSTBYNAME, lngAsyncHandle);
    if (lngAsyncHandle != 0)
        return;
    ReportLastErrorOfAttempt();
}

void clsWinSockPrivate::ConnectToAddress(winsock::u_long lngAddress)
{
    SetState(wskConnecting);
    const winsock::SOCKET handle = m_SocketHandle.load();
    if (SelectEvents(handle, m_Owner.load(), ConnectionEvents()) != 0) {
        ReportLastErrorOfAttempt();
        return;
    }
    // The socket does not block once notifications are selected: the outcome comes as
    // FD_CONNECT, so the result here says nothing (short of memory, the layer reports
    // nothing either, and the outcome still comes).
    const winsock::sockaddr_in remote = MakeSocketAddress(lngConnectPort, lngAddress);
    (void)CallOrNoBuffers([&] { return winsock::connect(handle, AsSockaddr(remote), sizeof remote); },
                          winsock::SOCKET_ERROR);
}

void clsWinSockPrivate::Accept(std::intptr_t lngRequestID)
{
    if (m_SocketHandle.load() != winsock::INVALID_SOCKET)
        return;
    // Taking the socket empties the cell at once, so that whichever way adopting it ends, the
    // socket is closed exactly once: by this component, never again by the one that offered it.
    const auto handle = TakeHandOver(lngRequestID);
    if (!handle)
        return;
    m_pump->OnNewConnection();
    m_SocketHandle.store(*handle);
    KeyNotifications(WSKMSG_SELECT, *handle);
    if (!ApplySocketOptions(*handle, true) || SelectEvents(*handle, m_Owner.load(), ConnectionEvents()) != 0) {
        ReportLastErrorOfAttempt();
        return;
    }
    m_pump->OnConnected();
    SetState(wskConnected);
}

void clsWinSockPrivate::DisConnect()
{
    // The handle is forgotten before the socket is closed, so that a pump between two sends
    // sees that the socket has gone.
    const winsock::SOCKET handle = m_SocketHandle.exchange(winsock::INVALID_SOCKET);
    KeyNotifications(WSKMSG_SELECT, std::nullopt);
    if (handle == winsock::INVALID_SOCKET)
        return;
    // The shutdown sends the end of stream after every byte handed to the system, as the close
    // would, but also where bytes of the peer's are still unread here: the close alone would
    // then reset the connection (the peer, having read what came, would find ECONNRESET where it
    // finds the end). Once the peer's own close has come, nothing of its is left unread (FD_CLOSE
    // comes only after its last byte has been read, or with its reset), and the close alone ends
    // the connection as the shutdown would: one system call fewer on a server's usual way out.
    if (handle != m_peerClosedSocket.load())
        (void)winsock::shutdown(handle, winsock::SD_BOTH);
    (void)winsock::closesocket(handle);
    EndAcceptPause();
    ForgetConnection();
    SetState(wskClosed);
}

void clsWinSockPrivate::ResetConnection()
{
    const winsock::SOCKET handle = m_SocketHandle.exchange(winsock::INVALID_SOCKET);
    if (handle == winsock::INVALID_SOCKET)
        return;
    (void)winsock::AbortiveClose(handle);
    EndAcceptPause();
    ForgetConnection();
    SetState(wskClosed);
}

void clsWinSockPrivate::EndAcceptPause()
{
    if (std::exchange(m_acceptPaused, false))
        StopAcceptRetry();
}

void clsWinSockPrivate::CloseAfterFailure()
{
    const winsock::SOCKET handle = m_SocketHandle.exchange(winsock::INVALID_SOCKET);
    KeyNotifications(WSKMSG_SELECT, std::nullopt);
    if (handle != winsock::INVALID_SOCKET)
        (void)winsock::closesocket(handle);
    EndAcceptPause();
    ForgetConnection();
    SetState(wskClosed);
}

void clsWinSockPrivate::ForgetConnection()
{
    m_writableAsked.store(false);
    m_peerClosedSocket.store(winsock::INVALID_SOCKET);
    m_pump->ForgetConnection();
    // What was received and not taken belonged to this connection; none of it may reach the
    // next one.
    ForgetReceived();
}

// BoundPort: an extension beyond the component's base interface, for programs that serve on a
// port the system chose.

std::int32_t clsWinSockPrivate::BoundPort() const
{
    const winsock::SOCKET handle = m_SocketHandle.load();
    if (handle == winsock::INVALID_SOCKET)
        return 0;
    winsock::sockaddr_in local {};
    int length = sizeof local;
    // Not bound yet (or gone meanwhile): no port to tell.
    if (winsock::getsockname(handle, reinterpret_cast<winsock::sockaddr*>(&local), &length) == winsock::SOCKET_ERROR)
        return 0;
    return winsock::ntohs(local.sin_port);
}

}  // namespace pondmark::detail
