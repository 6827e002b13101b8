#pragma once

// The private state of clsWinSock and the calls that work on it: what the installed header keeps
// behind its one pointer, so that a program built against it depends on the interface alone.
// The component's calls come here as they are; the send pump (SendPump_p.h), the timer
// procedures and the worker (mdlWinSock) reach the state from here too. Everything is open to
// them: the class is the component's own inside, not an interface.

#include "platform/runtime/Events.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/Win32Types.h"
#include "platform/winsock/Winsock.h"
#include "socket/ReceiveBuffer_p.h"
#include "socket/clsWinSock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace pondmark::detail {

class SendPump;

class clsWinSockPrivate {
public:
    // Starts the Winsock layer for the component, as every instance does.
    explicit clsWinSockPrivate(clsWinSock& component);
    clsWinSockPrivate(const clsWinSockPrivate&) = delete;
    clsWinSockPrivate& operator=(const clsWinSockPrivate&) = delete;
    ~clsWinSockPrivate();
    // The component's release, while every part of it is still whole (see clsWinSock.h,
    // Lifetime): the pump stopped, the socket closed, the owner window let go.
    void Release() noexcept;

    // The private state of a component, for the procedures that are handed the component.
    [[nodiscard]] static clsWinSockPrivate& Of(clsWinSock& component) noexcept { return *component.d; }

    // The component this is the inside of: the identity that timers, the router, the live
    // list and the worker know it by, and the object that a reference keeps.
    clsWinSock& q;

    // The component's own calls, which clsWinSock hands on as they are (see clsWinSock.h).
    void AddListener(clsWinSockEvents* listener);
    void RemoveListener(clsWinSockEvents* listener);
    [[nodiscard]] std::int32_t Protocol() const noexcept;
    void Protocol(std::int32_t enmNewValue);
    [[nodiscard]] std::int32_t NonBlokingMode() const noexcept;
    void NonBlokingMode(std::int32_t enmNewValue);
    [[nodiscard]] std::int32_t State() const noexcept;
    runtime::Boolean CallBackThreadProc();
    std::int32_t CallBackWindow(win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam, win32::LPARAM& lParam,
                                runtime::Boolean& booReturn);
    [[nodiscard]] std::int32_t BytesReceived() const;
    void PeekData(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen);
    void GetData(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen);
    void SendData(const runtime::Variant& objData);
    void SendData(runtime::Variant&& objData);
    void DisConnect();
    void Accept(std::intptr_t lngRequestID);
    void Bind(std::int32_t lngLocalPort, std::u16string strLocalIP);
    void Listen();
    void Connect(const std::u16string& strRemoteHost, std::int32_t lngRemotePort);
    void Owner(win32::HWND lngNewValue);
    [[nodiscard]] winsock::SOCKET SocketHandle() const noexcept;
    [[nodiscard]] std::u16string RemoteHostIP() const;
    [[nodiscard]] std::u16string RemoteHost() const;
    void RemoteHost(std::u16string strNewValue);
    [[nodiscard]] std::int32_t RemotePort() const noexcept;
    void RemotePort(std::int32_t lngNewValue);
    [[nodiscard]] std::int32_t LocalPort() const noexcept;
    void LocalPort(std::int32_t lngNewValue);
    [[nodiscard]] std::u16string LocalIP();
    [[nodiscard]] std::u16string LocalHostName();
    void ResumeAccepting();
    void ResetConnection();
    void ShutdownSend();
    [[nodiscard]] std::int32_t BoundPort() const;
    [[nodiscard]] clsWinSock::CloseReason LastClose() const;
    void PeekDataUpTo(runtime::Variant& varData, std::int32_t& lngMaxLen);
    void GetDataUpTo(runtime::Variant& varData, std::int32_t& lngMaxLen);
    [[nodiscard]] std::int32_t ReceiveLimit() const noexcept;
    void ReceiveLimit(std::int32_t lngNewValue);
    [[nodiscard]] std::int64_t BytesQueued() const;
    [[nodiscard]] runtime::Boolean NoDelay() const;
    void NoDelay(runtime::Boolean booNewValue);
    [[nodiscard]] runtime::Boolean KeepAlive() const;
    void KeepAlive(runtime::Boolean booNewValue);

    // What the component keeps to itself.
    void ReadIncoming();
    void AcceptIncoming();
    // Offers one waiting connection; false when none was there (or accepting failed).
    [[nodiscard]] bool AcceptOne();
    void RaiseSocketError(std::int16_t number);
    void ConnectToAddress(winsock::u_long lngAddress);
    [[nodiscard]] static std::u16string ErrorText(std::int32_t lngErrorCode);
    [[nodiscard]] winsock::u_long ResolveHost(std::u16string strHost, std::u16string& strIP);
    void ReleaseOwner();
    // Tells the owner window's router the wParam of uMsg that this component acts on (none:
    // no such message is its). On the window's thread only; elsewhere it is left unsaid.
    void KeyNotifications(win32::UINT uMsg, std::optional<win32::WPARAM> key) noexcept;

    // Every change of State goes through here (see State()).
    void SetState(std::int32_t value) noexcept;
    // Reports WSAGetLastError of the calling thread.
    void ReportLastError();
    // A failure that leaves the connection as it was (a refused block, no memory for a read or
    // a take): State is wskError during the event, and the state found before afterwards
    // (unless a handler changed it).
    void ReportKeepingState(std::int16_t number);
    // The same for 10055 (WSAENOBUFS): the component ran short of memory.
    void ReportNoBuffers();
    // A block that SendData refused; not reported from inside this component's own Error.
    void ReportRefusedBlock(std::int16_t number);
    // A failure of a set-up operation, or of a connect or lookup completion: the attempt is
    // closed first, then reported; after the event the component is wskClosed, unless a
    // handler has begun a new attempt. ReportLastErrorOfAttempt takes WSAGetLastError.
    void ReportFailedAttempt(std::int16_t number);
    void ReportLastErrorOfAttempt();
    // A copy of a text property; empty, and reported as 10055, when no memory is left for it.
    [[nodiscard]] std::u16string CopyOrReport(const std::u16string& text) const;
    // FD_CONNECT without an error, and FD_CLOSE: the events and what follows them, also when a
    // handler fails.
    void ConnectionMade();
    void ClosedByPeer(std::int16_t error);
    // After a failure: close the socket (if any) and forget the connection.
    void CloseAfterFailure();
    // Stops the connection's worker and empties what was received and queued for it.
    void ForgetConnection();
    // Empties what was received, with the pause of reading at the limit.
    void ForgetReceived();
    enum class TakeMode { Peek, Take, PeekUpTo, TakeUpTo };
    void TakeReceived(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen, TakeMode mode);
    void TakeReceivedLocked(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen, TakeMode mode);
    [[nodiscard]] bool TimerMode() const noexcept { return m_NonBlokingMode.load() != 0; }

    // Fields, in the order the component declares them.
    std::atomic<std::int32_t> m_Protocol { 0 };
    std::atomic<winsock::SOCKET> m_SocketHandle { winsock::INVALID_SOCKET };
    std::atomic<std::int32_t> m_LocalPort { 0 };
    std::atomic<std::int32_t> m_RemotePort { 0 };
    std::u16string m_RemoteHost;
    std::u16string m_RemoteHostIP;
    std::atomic<win32::HWND> m_Owner { 0 };
    std::atomic<std::int32_t> m_State { wskClosed };
    winsock::HANDLE lngAsyncHandle { 0 };
    // The socket of the connection attempt that started the pending lookup. DisConnect leaves
    // a lookup running; its completion then finds another socket (or none) and does nothing.
    winsock::SOCKET m_lookupSocket { winsock::INVALID_SOCKET };
    std::atomic<std::int32_t> m_NonBlokingMode { 0 };
    alignas(winsock::hostent) std::array<char, winsock::MAXGETHOSTSTRUCT> bytHostEnt { };
    std::u16string strConnectHost;
    std::int32_t lngConnectPort { 0 };
    ReceiveBuffer bytReceived;  // guarded by m_receiveMutex

    // The listeners, and whether the component still exists. A worker keeps its own reference
    // to them, so that a listener may release the component from one of the worker's events:
    // the raise then ends on them, and the worker returns without touching the component.
    // `releasing` is stopped as the release begins: an error box that a worker waits for is
    // then given up (answered as dismissed), since the release waits for that worker.
    struct Shared {
        runtime::EventSource<clsWinSockEvents> events;
        std::atomic<bool> alive { true };
        std::stop_source releasing;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();

    // The send pump: its phases, its runs, its workers and timers (SendPump_p.h).
    std::unique_ptr<SendPump> m_pump;

    // SendData after ShutdownSend: the block is refused and reported.
    void ReportSendShutDown();
    // Accepting is paused until the retry timer expires: accept had no descriptor left. The
    // failure is reported once for the whole pause. The owner window's thread only.
    bool m_acceptPaused { false };
    void StopAcceptRetry();
    void EndAcceptPause();
    // The error that came with the last FD_CLOSE (0: orderly); see LastClose.
    std::int32_t m_lastCloseError { 0 };
    // The socket whose FD_CLOSE came: its DisConnect needs no shutdown (see DisConnect).
    // Forgotten with the connection, since the system may give the handle to a later one.
    std::atomic<winsock::SOCKET> m_peerClosedSocket { winsock::INVALID_SOCKET };
    // Guards bytReceived and m_readPaused. Held around the read itself, which goes straight into
    // bytReceived (a non-blocking recv, so only for the kernel's copy); never held while an event
    // is raised. Taken after the send pump's where both are held, never the other way round.
    mutable std::mutex m_receiveMutex;
    // Receive flow control: the limit, and whether a read notification went unanswered because
    // the limit was reached (guarded by m_receiveMutex), so that taking bytes asks for reads again.
    std::atomic<std::int32_t> m_receiveLimit { clsWinSock::kDefaultReceiveLimit };
    bool m_readPaused { false };
    // With m_receiveMutex held: whether reading paused at the limit may go on now; clears the pause.
    [[nodiscard]] bool ResumeReadingLocked() noexcept;
    // Asks the system for read notifications again after a pause.
    void AskForReads();
    // The events asked for a connection and for a listening socket (WinSockEvents_p.h): thread
    // mode leaves FD_WRITE out, unless the connection asked for it.
    [[nodiscard]] long ConnectionEvents() const noexcept;
    [[nodiscard]] long ListeningEvents() const noexcept;
    // Thread mode, once a run on the owner window's thread (for want of a worker) has found the
    // socket full: it waits for room on FD_WRITE, which the connection asks for from then on.
    // The window's thread.
    void AskForWritable();
    std::atomic<bool> m_writableAsked { false };

    // NoDelay and KeepAlive (clsWinSockOptions.cpp). The mutex keeps a write and a new socket
    // from missing each other: whichever of them comes second applies the setting.
    struct SocketOptions {
        bool noDelay { false };
        bool keepAlive { false };
    };
    mutable std::mutex m_optionsMutex;
    SocketOptions m_options;  // guarded by m_optionsMutex
    void WriteSocketOption(bool SocketOptions::* setting, int level, int name, runtime::Boolean booNewValue);
    // Gives a socket that SocketHandle already holds the settings: both for an adopted one,
    // those that are on for a new one (which starts with both off). False, with the layer's
    // error as the last error, when the layer refuses one.
    [[nodiscard]] bool ApplySocketOptions(winsock::SOCKET handle, bool adopted);
};

}  // namespace pondmark::detail
