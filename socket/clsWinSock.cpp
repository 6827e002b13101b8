#include "socket/clsWinSock.h"

#include "platform/runtime/AppTitle.h"
#include "platform/runtime/MessageBox.h"
#include "platform/runtime/RuntimeError.h"
#include "message_router/clsMessage.h"
#include "socket/ErrorText_p.h"
#include "socket/LiveComponents_p.h"
#include "socket/NoBuffers_p.h"
#include "socket/SendPump_p.h"
#include "socket/clsWinSock_p.h"

#include <memory>
#include <utility>

namespace pondmark::detail {

clsWinSockPrivate::clsWinSockPrivate(clsWinSock& component)
    : q(component), m_pump(std::make_unique<SendPump>(*this))
{
    // Winsock 1.1: low byte 1, high byte 1 (0x0101).
    const auto version = static_cast<winsock::WORD>(runtime::MakeRef<clsMessage>()->MAKEWORD(1, 1));
    winsock::WSADATA data;
    // A failed start-up is not examined here: it shows as the errors of the calls that follow.
    (void)winsock::WSAStartup(version, &data);
}

clsWinSockPrivate::~clsWinSockPrivate() = default;

void clsWinSockPrivate::Release() noexcept
{
    // A worker inside one of its events (whose handler dropped the last reference) must not
    // touch the component once that event returns.
    m_shared->alive.store(false);
    // Nothing may leave the release, which the destructor makes; every step below only asks
    // the platform to let go.
    try {
        if (lngAsyncHandle != 0)
            (void)winsock::WSACancelAsyncRequest(lngAsyncHandle);
        if (m_SocketHandle.load() != winsock::INVALID_SOCKET)
            DisConnect();
        m_pump->StopForRelease();
        ReleaseOwner();
    } catch (...) {
    }
    (void)winsock::WSACleanup();
    bytReceived.Clear();
}

void clsWinSockPrivate::AddListener(clsWinSockEvents* listener)
{
    if (listener)
        m_shared->events.Attach(listener);
}

void clsWinSockPrivate::RemoveListener(clsWinSockEvents* listener)
{
    m_shared->events.Detach(listener);
}

std::int32_t clsWinSockPrivate::Protocol() const noexcept
{
    return m_Protocol.load();
}

void clsWinSockPrivate::Protocol(std::int32_t enmNewValue)
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        m_Protocol.store(enmNewValue);
}

std::int32_t clsWinSockPrivate::NonBlokingMode() const noexcept
{
    return m_NonBlokingMode.load();
}

void clsWinSockPrivate::NonBlokingMode(std::int32_t enmNewValue)
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        m_NonBlokingMode.store(enmNewValue);
}

namespace {

// The component whose Error event the calling thread is raising, until that thread changes the
// component's state itself. The send pump reports on its worker while the window's thread may
// handle a close of the same connection at the same time; each thread's handlers see the state
// of their own event.
thread_local const clsWinSockPrivate* t_reportingError = nullptr;
// The component whose Error event the calling thread is inside, for as long as the event lasts.
thread_local const clsWinSockPrivate* t_insideError = nullptr;

}

std::int32_t clsWinSockPrivate::State() const noexcept
{
    if (t_reportingError == this)
        return wskError;
    return m_State.load();
}

void clsWinSockPrivate::SetState(std::int32_t value) noexcept
{
    m_State.store(value);
    if (t_reportingError == this)
        t_reportingError = nullptr;
}

winsock::SOCKET clsWinSockPrivate::SocketHandle() const noexcept
{
    return m_SocketHandle.load();
}

std::u16string clsWinSockPrivate::RemoteHostIP() const
{
    return CopyOrReport(m_RemoteHostIP);
}

std::u16string clsWinSockPrivate::RemoteHost() const
{
    return CopyOrReport(m_RemoteHost);
}

std::u16string clsWinSockPrivate::CopyOrReport(const std::u16string& text) const
{
    std::u16string copy;
    if (!StepSucceeds([&] { copy = text; }))
        // The report changes no data of the component: its state comes back afterwards.
        const_cast<clsWinSockPrivate*>(this)->ReportNoBuffers();
    return copy;
}

void clsWinSockPrivate::RemoteHost(std::u16string strNewValue)
{
    m_RemoteHost = std::move(strNewValue);
}

std::int32_t clsWinSockPrivate::RemotePort() const noexcept
{
    return m_RemotePort.load();
}

void clsWinSockPrivate::RemotePort(std::int32_t lngNewValue)
{
    m_RemotePort.store(lngNewValue);
}

std::int32_t clsWinSockPrivate::LocalPort() const noexcept
{
    return m_LocalPort.load();
}

void clsWinSockPrivate::LocalPort(std::int32_t lngNewValue)
{
    m_LocalPort.store(lngNewValue);
}

void clsWinSockPrivate::RaiseSocketError(std::int16_t number)
{
    // Short of memory (the failure being reported may be just that) the report still goes out,
    // without the texts that could not be made: the number is what tells.
    std::u16string Description;
    std::u16string Source;
    (void)StepSucceeds([&] { Description = ErrorText(number); });
    (void)StepSucceeds([&] { Source = runtime::AppTitle(); });
    SetState(wskError);
    struct ReportScope {
        const clsWinSockPrivate* previous;
        explicit ReportScope(const clsWinSockPrivate* component) : previous(std::exchange(t_reportingError, component)) { }
        ~ReportScope() { t_reportingError = previous; }
        ReportScope(const ReportScope&) = delete;
        ReportScope& operator=(const ReportScope&) = delete;
    };

    std::int16_t eventNumber = number;
    std::int32_t Scode = 0;
    std::u16string HelpFile;
    std::int32_t HelpContext = 0;
    runtime::Boolean CancelDisplay = runtime::True;
    // Taken now: a listener may release the component during the event.
    const std::stop_token abandon = m_shared->releasing.get_token();
    {
        const ReportScope scope(this);
        struct Inside {
            const clsWinSockPrivate* previous;
            explicit Inside(const clsWinSockPrivate* component) : previous(std::exchange(t_insideError, component)) { }
            ~Inside() { t_insideError = previous; }
            Inside(const Inside&) = delete;
            Inside& operator=(const Inside&) = delete;
        } inside(this);
        m_shared->events.Raise([&](clsWinSockEvents& listener) {
            listener.Error(eventNumber, Description, Scode, Source, HelpFile, HelpContext, CancelDisplay);
        });
    }

    // The box is shown only when a listener asked for it; what the listeners left in the
    // arguments is what it shows. A change to the number has no effect.
    if (CancelDisplay != runtime::False)
        return;
    // A box that the platform cannot show (short of memory, say) is not shown; the event
    // has told the listeners already.
    (void)StepSucceeds([&] {
        (void)runtime::MsgBox(runtime::MessageBoxRequest {
            .text = std::move(Description),
            .style = Scode,
            .caption = std::move(Source),
            .helpFile = std::move(HelpFile),
            .helpContext = HelpContext,
        }, abandon);
    });
}

void clsWinSockPrivate::ReportKeepingState(std::int16_t number)
{
    // The connection is as it was: its state comes back after the event, unless a handler
    // changed it (a DisConnect, a new Connect) or the report on another thread did.
    const std::int32_t previous = m_State.load();
    struct Restore {
        clsWinSockPrivate& component;
        std::int32_t previous;
        ~Restore()
        {
            std::int32_t reported = wskError;
            (void)component.m_State.compare_exchange_strong(reported, previous);
        }
    } restore { *this, previous };
    RaiseSocketError(number);
}

void clsWinSockPrivate::ReportFailedAttempt(std::int16_t number)
{
    // The failed attempt is tidied away before the event, so that a handler may start a new
    // one (a Connect from Error is a retry) and nothing of the old closes it afterwards. The
    // handlers see wskError; after them the component is closed, unless they began anew.
    CloseAfterFailure();
    struct Closed {
        clsWinSockPrivate& component;
        ~Closed()
        {
            std::int32_t reported = wskError;
            if (component.m_SocketHandle.load() == winsock::INVALID_SOCKET)
                (void)component.m_State.compare_exchange_strong(reported, wskClosed);
        }
    } closed { *this };
    RaiseSocketError(number);
}

void clsWinSockPrivate::ReportNoBuffers()
{
    ReportKeepingState(static_cast<std::int16_t>(winsock::WSAENOBUFS));
}

void clsWinSockPrivate::ReportRefusedBlock(std::int16_t number)
{
    // A handler of this component's own Error is being told of a failure already. A block it
    // gives that goes nowhere is not reported to it again: a handler that sends (say, to a
    // connection that has just failed) would otherwise be called again, and again.
    if (t_insideError == this)
        return;
    ReportKeepingState(number);
}

void clsWinSockPrivate::ReportLastError()
{
    // Every published Winsock code fits in 16 bits; the number travels narrowed to them.
    RaiseSocketError(static_cast<std::int16_t>(winsock::WSAGetLastError()));
}

void clsWinSockPrivate::ReportLastErrorOfAttempt()
{
    // Read before the tidying, whose calls may set another.
    ReportFailedAttempt(static_cast<std::int16_t>(winsock::WSAGetLastError()));
}

std::u16string clsWinSockPrivate::ErrorText(std::int32_t lngErrorCode)
{
    return WinSockErrorText(lngErrorCode);
}

}  // namespace pondmark::detail
