#pragma once

// clsWinSock: an event-driven TCP socket on the Winsock layer, with a uniform error report in
// Japanese, a send pump that runs on a window timer or on a worker thread, and notifications
// that Winsock posts to an owner window.
//
// Threads. Everything runs on the thread that owns the owner window, except the send pump in
// thread mode (NonBlokingMode 0): its worker sends (all but the first send of an idle pump,
// which SendData makes), and raises SendProgress, SendComplete and the Error report (with any
// message box) on the worker. Listeners must expect those calls on
// the worker. The send queue, the worker's handle and the receive buffer are guarded, so
// SendData, DisConnect and the properties may be called from either thread.
//
// Failures are events, never exceptions. No call of the component lets an exception of its own
// into the caller: a failed socket call, a thread that cannot start and memory that runs out
// (for a block, a take, a read, a text, the layer's tables) all end as the Error event, or as
// a retry, with nothing lost; out of memory is Error 10055 (WSAENOBUFS), the connection left as
// it was. The report itself needs no memory: short of it, Description and Source come empty.
// Two steps allocate as any C++ object does and may throw std::bad_alloc to their caller, as
// there is nobody yet to tell otherwise: creating the component and AddListener. An exception
// that a listener throws is the listener's: it passes through the component to whoever called
// it (the router, for the window's messages), and the component is left as the event leaves it
// (a peer's close still ends in wskClosed, a failed attempt still closed, the pump still free).
//
// Lifetime. The object is counted (create it with runtime::MakeRef<clsWinSock>()). Its release
// stops the pump's timers, cancels a suspended worker and waits for a running one to stop, so no
// timer callback or worker ever reaches a released instance. The last reference may be dropped
// on any thread, also from inside an event handler (on the worker too); detach listeners first.
// A release on another thread than the owner window's neither waits for that thread nor needs
// it to handle messages: once the release has returned, no notification, timer or worker
// reaches the instance, whatever the window's thread is doing (even a nested message loop in
// another component's handler). While the window's thread is inside one of this instance's
// calls, that call holds a reference of its own, and the release happens when it returns.

#include "message_router/MessageSubscriber.h"
#include "platform/Export.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/Win32Types.h"
#include "platform/winsock/Winsock.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pondmark {

// State values.
inline constexpr std::int32_t wskClosed = 0;
inline constexpr std::int32_t wskListening = 2;
inline constexpr std::int32_t wskResolvingHost = 4;
inline constexpr std::int32_t wskConnecting = 6;
inline constexpr std::int32_t wskConnected = 7;
inline constexpr std::int32_t wskClosing = 8;
inline constexpr std::int32_t wskError = 9;

// The messages that Winsock posts to the owner window: socket events, and the completion of an
// asynchronous host lookup.
inline constexpr win32::UINT WSKMSG_SELECT = win32::WM_USER + 1;      // 1025
inline constexpr win32::UINT WSKMSG_HOSTBYNAME = win32::WM_USER + 2;  // 1026

// The listener interface; the default bodies do nothing. By-reference arguments are the
// raiser's own variables.
class PONDMARK_EXPORT clsWinSockEvents {
public:
    virtual ~clsWinSockEvents() = default;
    virtual void Connect() { }
    virtual void DisConnect() { }
    virtual void Error([[maybe_unused]] std::int16_t& number, [[maybe_unused]] std::u16string& Description,
                       [[maybe_unused]] std::int32_t& Scode, [[maybe_unused]] std::u16string& Source,
                       [[maybe_unused]] std::u16string& HelpFile, [[maybe_unused]] std::int32_t& HelpContext,
                       [[maybe_unused]] runtime::Boolean& CancelDisplay) { }
    // requestID identifies the offered connection while this event runs; hand it to Accept of
    // another instance from inside the handler.
    virtual void ConnectionRequest([[maybe_unused]] std::intptr_t requestID) { }
    // bytesTotal is all that is held now (BytesReceived), at most 2147483647.
    virtual void DataArrival([[maybe_unused]] std::int32_t bytesTotal) { }
    virtual void SendComplete() { }
    // bytesSent is the size of the run's whole block, bytesRemaining what it has still to send;
    // a count above 2147483647 is given as 2147483647 (the pump itself counts in 64 bits, and
    // BytesQueued tells the true figure).
    virtual void SendProgress([[maybe_unused]] std::int32_t bytesSent, [[maybe_unused]] std::int32_t bytesRemaining) { }
};

namespace detail {
class clsWinSockPrivate;
}

class PONDMARK_EXPORT clsWinSock final : public runtime::Object, public MessageSubscriber {
public:
    clsWinSock();
    ~clsWinSock() override;

    // Listeners are uncounted: detach before the listener goes. Several may attach.
    void AddListener(clsWinSockEvents* listener);
    void RemoveListener(clsWinSockEvents* listener);

    // Only 0 (TCP) is defined. Writes are taken only while no socket is open.
    [[nodiscard]] std::int32_t Protocol() const noexcept;
    void Protocol(std::int32_t enmNewValue);
    // 0: the send pump runs on a worker thread; any other value: on a 100 ms timer of Owner.
    // Writes are taken only while no socket is open.
    [[nodiscard]] std::int32_t NonBlokingMode() const noexcept;
    void NonBlokingMode(std::int32_t enmNewValue);
    [[nodiscard]] std::int32_t State() const noexcept;

    // One run of the send pump (and the runs that follow while the queue is not empty). Called
    // by the pump timer and by the worker; a call while a pump is already under way returns at
    // once. Always True.
    runtime::Boolean CallBackThreadProc();
    // The owner window's messages, from its router; picks out this instance's notifications.
    // Always 0, and writes none of its arguments. Runs on the owner window's thread.
    std::int32_t CallBackWindow(win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam, win32::LPARAM& lParam,
                                runtime::Boolean& booReturn) override;
    // WSKMSG_SELECT and WSKMSG_HOSTBYNAME: the router does not call CallBackWindow for the
    // window's other messages.
    [[nodiscard]] std::span<const win32::UINT> MessagesActedOn() const noexcept override;
    // Both, keyed by this component's socket handle and its lookup's task handle, which it
    // tells the router as they change: a notification reaches the component it is for, and no
    // other, whatever the number of components on the window.
    [[nodiscard]] std::span<const win32::UINT> MessagesKeyed() const noexcept override;

    // The bytes held, at most 2147483647 (the receive limit keeps them below that by default).
    // A read that finds no memory for its bytes leaves them with the system and reports Error
    // 10055; reading then waits, as at the receive limit, until a take (GetData, GetDataUpTo)
    // or a ReceiveLimit write asks for reads again, and every byte still comes in order.
    [[nodiscard]] std::int32_t BytesReceived() const;
    // lngMaxLen is first clamped: 0, negative or more than is held means all that is held.
    // enmType 8 (text): varData receives the text of at most lngMaxLen bytes, and lngMaxLen
    // comes back as the number of bytes returned. A text never ends inside a multi-byte
    // character: an incomplete one stays held (so a loop that takes text until BytesReceived
    // is 0 must take a last incomplete character, after the peer's close, as bytes).
    // enmType 8209 (bytes): varData receives every byte held, whatever lngMaxLen says, and
    // lngMaxLen comes back clamped (PeekDataUpTo and GetDataUpTo below return at most a length).
    // Any other type gives an empty varData and changes nothing else. Without a socket nothing
    // happens, and varData and lngMaxLen keep what the caller put there; so they do, and the
    // bytes stay held, when there is no memory for the copy or the text (Error 10055).
    void PeekData(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen);
    // As PeekData, and the returned bytes are taken: a text take leaves the bytes after it for
    // the next call, a byte take empties the buffer. Bytes taken all at once may come in the
    // component's own receive buffer rather than a copy of it (when they fill at least half of
    // it), so the array's capacity may be up to twice its size.
    void GetData(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen);
    // Appends text (in the ANSI code page) or bytes to the send queue and sets the pump going.
    // A block that goes nowhere is refused with an Error, and nothing of it is queued: without a
    // socket (before any connection, after DisConnect) 10057 (WSAENOTCONN); a value that is
    // neither text nor bytes (a number, a date, an object) 13, the run-time's type mismatch
    // (Description "未知のエラー: (13)", the component's table having no text for it); no memory
    // for it 10055, the caller keeping its bytes. The state is the one it had, once the Error
    // handlers have run. Inside this component's own Error event a refused block is not
    // reported again (a handler that sends would be called for ever). An empty variant is no
    // block and is ignored.
    // In thread mode, when the pump is idle (no run under way, nothing queued), the run's first
    // send is made here, on the caller's thread, without blocking: SendData may spend the
    // kernel's copy of the block, and what the socket did not take is queued. The run's events
    // still come from the worker (perhaps while the caller, say an event handler, still runs)
    // and follow the bytes: SendProgress for that send (the run's size and what is left), then
    // the rest, then SendComplete; its failure is reported there too (Error, then
    // SendComplete, the block dropped). So a reply's DataArrival can come before its
    // request's SendComplete, as it always could. A DisConnect before the worker has raised
    // them still gets the SendProgress of the bytes that went out, and SendComplete.
    // A full send buffer is not a failure: where Winsock's send would fail with 10035, the pump
    // waits for room (timer mode: FD_WRITE; thread mode: on the worker) and goes on.
    // A worker that cannot be set going (the process has no thread, descriptor or memory to
    // give) is tried again on a timer of the owner window; when the retry cannot start one
    // either, the run goes on on the owner window's thread, as in timer mode, until the queue is
    // done: its events then come on that thread, and bytes never wait for a thread that may not
    // come.
    void SendData(const runtime::Variant& objData);
    // The same; a byte array given while nothing is queued becomes the queue without a copy,
    // and objData is then left holding an empty array.
    void SendData(runtime::Variant&& objData);
    // Closes the socket; nothing without one. The close is orderly: the peer reads every byte
    // handed to the system and then the end of stream, also while bytes of its are still unread
    // here (which are dropped). A host lookup under way is not cancelled: its answer, when it
    // comes, is dropped (no event, no change of State), also when a new Connect has begun
    // meanwhile.
    void DisConnect();
    // Adopts the connection that a ConnectionRequest event under way offers; any value that is
    // not the requestID of such an event is ignored, and so is a call while a socket is open
    // (silently: the component has a connection, which the call leaves alone).
    void Accept(std::intptr_t lngRequestID);
    // Nothing, silently, while a socket is open: a second Bind, or a Bind after Connect or
    // Listen, leaves the socket as it is and reports nothing. IPv4 addresses and names only.
    //
    // A failure of Bind, Listen, Connect or Accept (and of a connect or a lookup as it
    // completes) closes the failed attempt first and then raises Error: its handlers see State
    // wskError and no socket, and may start a new attempt at once (a Connect from Error is a
    // retry, which connects or fails with its own Error). After the handlers the component is
    // wskClosed, unless they began anew.
    void Bind(std::int32_t lngLocalPort, std::u16string strLocalIP);
    // Asks for the longest backlog the system allows (not for one), so clients that come faster
    // than the window's thread accepts them wait instead of being refused.
    void Listen();
    // An empty host or a port of 0 takes RemoteHost or RemotePort. Nothing, silently, while a
    // socket is open (also on a listening component, during a lookup, while connecting, and
    // after the peer's close until DisConnect): the socket there is left as it is, and a retry
    // from Error needs none (see Bind). IPv4 only: a name with only IPv6 addresses fails as
    // Error 11004 (or 11001).
    // There is no connect timeout of the component's own (the system's may take minutes): a
    // timer of the owner window that calls DisConnect makes one. This computer's own name gives
    // its interface addresses, the default route's first.
    void Connect(const std::u16string& strRemoteHost, std::int32_t lngRemotePort);

    // The owner window, to which Winsock posts this component's notifications and on which
    // the pump timer is set. Only the first non-zero value is taken: it subscribes the
    // component to the window's router (installing one on the first subscription), which then
    // hands each of the window's messages to CallBackWindow. Set it on the window's thread.
    // Without memory for the subscription it reports Error 10055 and stays unset, to be set
    // again later.
    void Owner(win32::HWND lngNewValue);

    [[nodiscard]] winsock::SOCKET SocketHandle() const noexcept;
    // The text properties (RemoteHostIP, RemoteHost, LocalIP, LocalHostName) give the empty
    // text, with Error 10055 and the state kept, when no memory is left for the copy.
    [[nodiscard]] std::u16string RemoteHostIP() const;
    [[nodiscard]] std::u16string RemoteHost() const;
    void RemoteHost(std::u16string strNewValue);
    [[nodiscard]] std::int32_t RemotePort() const noexcept;
    void RemotePort(std::int32_t lngNewValue);
    [[nodiscard]] std::int32_t LocalPort() const noexcept;
    void LocalPort(std::int32_t lngNewValue);
    // The dotted address of the first address of this computer's name; empty when it cannot be
    // resolved. Blocks while Winsock answers.
    [[nodiscard]] std::u16string LocalIP();
    // This computer's name; empty when gethostname fails (then reported as Error).
    [[nodiscard]] std::u16string LocalHostName();

    // For the accept retry timer: asks for FD_ACCEPT again after accept ran out of descriptors.
    void ResumeAccepting();

    // Extensions beyond the component's base interface.
    //
    // Closes the connection with a reset, where DisConnect ends it in order: no FIN goes out,
    // nothing still queued or unsent is sent, and the peer's next call fails with its reset
    // error (ECONNRESET; WSAECONNRESET, 10054, to a peer on this component, whose LastClose
    // tells it), even after it has read all that came before; it never reads an end of stream.
    // For a connection whose stream can no longer be whole (a block refused for want of memory
    // after earlier ones went): an orderly end would tell the peer that nothing was missing.
    // Named for what the peer sees. Otherwise as DisConnect: what was received and not taken
    // is dropped, State is wskClosed, no event; nothing without a socket. Either thread.
    void ResetConnection();
    // Ends the sending direction once every byte queued before the call has been handed to
    // the system: at once when nothing is queued and no run of the pump is under way, else when
    // the pump has finished with the queue (after its SendComplete). Receiving goes on; the
    // peer reads end of stream. A block given to SendData after the call, even while the pump
    // still sends what came before, is reported as Error 10058 (WSAESHUTDOWN) on the caller's
    // thread and dropped. Without a socket nothing happens; a
    // failure of shutdown is reported as Error. In timer mode call it on the owner window's
    // thread; in thread mode on either.
    void ShutdownSend();
    // The local port that the socket is bound to now (0 without a socket, or while it is not
    // bound). LocalPort keeps its own meaning: the port that Listen binds to.
    [[nodiscard]] std::int32_t BoundPort() const;
    // How the connection's last close by the peer came, as FD_CLOSE told it: number 0 for an
    // orderly close (end of stream, after every byte sent before it was received), else the
    // Winsock error of the close (10054 for a reset, 10053 for an abort) with the component's
    // text for it (empty when no memory is left for the text). Set before DisConnect is
    // raised, so its handler can tell a reset from an orderly close; 0 until a close has come.
    // The owner window's thread.
    struct CloseReason {
        std::int32_t number { 0 };
        std::u16string Description;
    };
    [[nodiscard]] CloseReason LastClose() const;

    // Bounded byte takes: as PeekData and GetData with 8209, but varData receives at most
    // lngMaxLen bytes (0, negative or too large: all held) and lngMaxLen comes back as the
    // number returned; GetDataUpTo leaves the rest held for the next call. For a reader with
    // room for only so much at a time (a writer to a pipe, say).
    void PeekDataUpTo(runtime::Variant& varData, std::int32_t& lngMaxLen);
    void GetDataUpTo(runtime::Variant& varData, std::int32_t& lngMaxLen);

    // Receive flow control: the most bytes the component holds unread. While it holds at least
    // this many (BytesReceived), a read notification is not answered with a read, so the
    // system's buffers fill and TCP holds the peer back; once GetData has taken bytes and less
    // is held, it asks for reads again (so does raising the limit). Nothing is lost: every byte
    // still comes, in order, through DataArrival, which reports what is held, and the bytes
    // before a peer's close all arrive before DisConnect. A read may end up to 110000 bytes
    // past the limit. A write of 0 or less is ignored.
    // The default, kDefaultReceiveLimit (2147483647), is the largest count that BytesReceived
    // and DataArrival can report: a caller of the base interface sees everything it could see
    // before, also one that takes nothing until the peer has closed (any smaller default would
    // leave such a caller waiting for a close that never comes once the limit is reached).
    static constexpr std::int32_t kDefaultReceiveLimit = 2147483647;
    [[nodiscard]] std::int32_t ReceiveLimit() const noexcept;
    void ReceiveLimit(std::int32_t lngNewValue);
    // The bytes given to SendData and not yet handed to the system: the queue and what the run
    // under way has still to send; 0 by the time SendComplete is raised for the last of them.
    // In 64 bits, as a queue may hold more than the events' 32-bit counts can tell. Any thread.
    [[nodiscard]] std::int64_t BytesQueued() const;
    // TCP_NODELAY (NoDelay: a small send goes at once, not held back by Nagle's algorithm
    // until what went before is acknowledged) and SO_KEEPALIVE (KeepAlive: an idle connection
    // is probed, so that a peer that has gone is found out) on the component's sockets. False
    // by default, as in Winsock; any value other than 0 sets them, and a read gives True or
    // False. A write applies to the socket open now, and every socket that the component makes
    // (Bind, Listen, Connect) or adopts (Accept) takes both settings before it is used, an
    // adopted one also where it would otherwise keep what its listening socket had. A failure
    // on the open socket is reported as Error with the layer's code on the writing thread (the
    // socket stays open, and the setting is kept for the sockets that follow); one on a socket
    // being made is reported like its set-up's other failures, and closes it. Any thread.
    [[nodiscard]] runtime::Boolean NoDelay() const;
    void NoDelay(runtime::Boolean booNewValue);
    [[nodiscard]] runtime::Boolean KeepAlive() const;
    void KeepAlive(runtime::Boolean booNewValue);

    // Call by name: answers "CallBackWindow" (hWnd, uMsg, wParam, lParam, booReturn).
    runtime::Variant Invoke(std::string_view name, std::span<runtime::Variant> arguments) override;

private:
    // The state and the calls behind the interface above (socket/clsWinSock_p.h, not installed).
    friend class detail::clsWinSockPrivate;
    std::unique_ptr<detail::clsWinSockPrivate> d;
};

}  // namespace pondmark

// The component's names as the design gives them, for programs written to it (see the guide, "Names").
using pondmark::clsWinSock;
using pondmark::clsWinSockEvents;
using pondmark::wskClosed;
using pondmark::wskListening;
using pondmark::wskResolvingHost;
using pondmark::wskConnecting;
using pondmark::wskConnected;
using pondmark::wskClosing;
using pondmark::wskError;
using pondmark::WSKMSG_SELECT;
using pondmark::WSKMSG_HOSTBYNAME;
