#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "platform/win32/Thread.h"
#include "socket/HandOver.h"
#include "socket/SocketAddress.h"
#include "socket/WinSockEvents.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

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
    WatchForSendShutdown();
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
    WatchForSendShutdown();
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
    // The next connection sends again; a waiter still under way finds the request gone.
    m_sendShutdownAsked.store(false);
    m_sendShutdownDone = false;
}

// ShutdownSend and BoundPort: extensions beyond the classic interface, for programs that end
// their half of a conversation (a netcat-like client) or serve on a port the system chose.
//
// When the pump is done with the queue is seen in one of three ways, whichever comes first:
//  - at the call itself, when nothing is queued and no run is under way (or, in timer mode, the
//    call comes from one of the pump's own events after the run's last byte);
//  - by the watch, a listener that the component attaches to itself: the pump raises
//    SendComplete only once its queue is empty;
//  - in thread mode, by a waiter that waits for the worker running the pump to end, because the
//    worker may already have passed the watch when the call comes from another thread.

class clsWinSock::SendShutdownWatch final : public clsWinSockEvents {
public:
    SendShutdownWatch(clsWinSock& component, const Shared& shared)
        : m_component(component)
        , m_shared(shared)
    {
    }

    void SendComplete() override
    {
        // A released component must not be touched (a listener before this one may have
        // dropped the last reference from this very event).
        if (!m_shared.alive.load() || !m_component.m_sendShutdownAsked.load())
            return;
        int error = 0;
        bool failed = false;
        {
            std::lock_guard lock(m_component.m_mutex);
            failed = m_component.ShutdownSendLocked(error);
        }
        if (failed)
            m_component.RaiseSocketError(static_cast<std::int16_t>(error));
    }

private:
    clsWinSock& m_component;
    const Shared& m_shared;
};

void clsWinSock::WatchForSendShutdown()
{
    // Attached once, by the operation that makes a connection, before the connection's first
    // event; it lives in the shared state, which a worker keeps while it raises events.
    if (m_shared->sendShutdownWatch)
        return;
    m_shared->sendShutdownWatch = std::make_unique<SendShutdownWatch>(*this, *m_shared);
    m_shared->events.Attach(m_shared->sendShutdownWatch.get());
}

void clsWinSock::ShutdownSend()
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        return;
    int error = 0;
    bool failed = false;
    {
        std::lock_guard lock(m_mutex);
        m_sendShutdownAsked.store(true);
        if (!bytSendQueue.empty())
            return;  // the run that takes it ends with SendComplete, which the watch sees
        const bool onPumpThread = m_pumpThread == win32::GetCurrentThreadId();
        if (TimerMode()) {
            // Timer mode runs the pump on this thread, so a run in progress is ours to inspect:
            // idle, waiting for FD_WRITE, or inside one of its events.
            const bool runLeft = m_timerRun.underWay && m_timerRun.sent < m_timerRun.work.size();
            if (runLeft || (m_pumpThread != 0 && !onPumpThread))
                return;  // its SendComplete follows
        } else if (m_pumpThread != 0) {
            // The worker's run cannot be inspected from here; once the worker has ended, the
            // pump is done with everything that was queued before this call.
            StartSendShutdownWaiterLocked();
            return;
        }
        failed = ShutdownSendLocked(error);
    }
    if (failed)
        RaiseSocketError(static_cast<std::int16_t>(error));
}

bool clsWinSock::ShutdownSendLocked(int& error)
{
    if (!m_sendShutdownAsked.load() || m_sendShutdownDone || !bytSendQueue.empty())
        return false;
    const winsock::SOCKET handle = m_SocketHandle.load();
    if (handle == winsock::INVALID_SOCKET)
        return false;
    m_sendShutdownDone = true;
    if (winsock::shutdown(handle, winsock::SD_SEND) != winsock::SOCKET_ERROR)
        return false;
    error = winsock::WSAGetLastError();
    return true;
}

void clsWinSock::StartSendShutdownWaiterLocked()
{
    // A pump that runs on a thread of its caller (CallBackThreadProc called directly) cannot be
    // waited for; the watch sees its SendComplete.
    if (m_sendShutdownWaiter || m_pumpWorker == 0)
        return;
    // The waiter keeps the component alive while it waits: a release cannot then wait for
    // the waiter while the waiter waits for the releasing worker.
    auto protector = std::make_unique<runtime::Ref<clsWinSock>>(this);
    const win32::HANDLE waiter = win32::CreateThread(nullptr, 0, &SendShutdownWaiterProc, protector.get(), 0, nullptr);
    if (waiter == 0)
        return;  // the watch still sees the run's SendComplete, if it is still to come
    (void)protector.release();
    m_sendShutdownWaiter = true;
}

win32::DWORD clsWinSock::SendShutdownWaiterProc(void* parameter)
{
    const std::unique_ptr<runtime::Ref<clsWinSock>> protector(static_cast<runtime::Ref<clsWinSock>*>(parameter));
    clsWinSock& component = **protector;
    // No error may leave a thread procedure.
    try {
        win32::HANDLE failedWait = 0;
        for (;;) {
            int error = 0;
            bool failed = false;
            win32::HANDLE pump = 0;
            {
                std::lock_guard lock(component.m_mutex);
                if (component.m_pumpThread != 0 && component.m_pumpWorker != 0 &&
                    component.m_pumpWorker != failedWait && component.m_sendShutdownAsked.load() &&
                    !component.m_sendShutdownDone) {
                    pump = component.m_pumpWorker;
                } else if (component.m_pumpThread != 0) {
                    component.m_sendShutdownWaiter = false;  // gone, or left to the watch
                } else {
                    component.m_sendShutdownWaiter = false;
                    // With blocks queued meanwhile, their run's SendComplete finishes it.
                    failed = component.ShutdownSendLocked(error);
                }
            }
            if (pump == 0) {
                if (failed)
                    component.RaiseSocketError(static_cast<std::int16_t>(error));
                return 0;
            }
            // A handle that is no longer a thread cannot be waited for twice: the watch is left.
            if (win32::WaitForSingleObject(pump, win32::INFINITE) == win32::WAIT_FAILED)
                failedWait = pump;
        }
    } catch (...) {
        std::lock_guard lock(component.m_mutex);
        component.m_sendShutdownWaiter = false;
    }
    return 0;
}

std::int32_t clsWinSock::BoundPort() const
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
