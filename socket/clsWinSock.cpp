#include "socket/clsWinSock.h"

#include "platform/runtime/AppTitle.h"
#include "platform/runtime/MessageBox.h"
#include "platform/runtime/RuntimeError.h"
#include "message_router/clsMessage.h"
#include "socket/ErrorText_p.h"
#include "socket/LiveComponents_p.h"

#include <utility>

clsWinSock::clsWinSock()
{
    // Winsock 1.1: low byte 1, high byte 1 (0x0101).
    const auto version = static_cast<winsock::WORD>(runtime::MakeRef<clsMessage>()->MAKEWORD(1, 1));
    winsock::WSADATA data;
    // A failed start-up is not examined here: it shows as the errors of the calls that follow.
    (void)winsock::WSAStartup(version, &data);
    livecomponents::Add(this);
}

clsWinSock::~clsWinSock()
{
    // No timer procedure may find the object from here on.
    livecomponents::Remove(this);
    // A worker inside one of its events (whose handler dropped the last reference) must not
    // touch the component once that event returns.
    m_shared->alive.store(false);
    // Nothing may leave a destructor; every step below only asks the platform to let go.
    try {
        if (lngAsyncHandle != 0)
            (void)winsock::WSACancelAsyncRequest(lngAsyncHandle);
        if (m_SocketHandle.load() != winsock::INVALID_SOCKET)
            DisConnect();
        StopPumpForRelease();
        ReleaseOwner();
    } catch (...) {
    }
    (void)winsock::WSACleanup();
    bytReceived.Clear();
    m_send.bytSendQueue.clear();
}

void clsWinSock::AddListener(clsWinSockEvents* listener)
{
    if (listener)
        m_shared->events.Attach(listener);
}

void clsWinSock::RemoveListener(clsWinSockEvents* listener)
{
    m_shared->events.Detach(listener);
}

std::int32_t clsWinSock::Protocol() const noexcept
{
    return m_Protocol.load();
}

void clsWinSock::Protocol(std::int32_t enmNewValue)
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        m_Protocol.store(enmNewValue);
}

std::int32_t clsWinSock::NonBlokingMode() const noexcept
{
    return m_NonBlokingMode.load();
}

void clsWinSock::NonBlokingMode(std::int32_t enmNewValue)
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        m_NonBlokingMode.store(enmNewValue);
}

namespace {

// The component whose Error event the calling thread is raising, until that thread changes the
// component's state itself. The send pump reports on its worker while the window's thread may
// handle a close of the same connection at the same time; each thread's handlers see the state
// of their own event.
thread_local const clsWinSock* t_reportingError = nullptr;

}

std::int32_t clsWinSock::State() const noexcept
{
    if (t_reportingError == this)
        return wskError;
    return m_State.load();
}

void clsWinSock::SetState(std::int32_t value) noexcept
{
    m_State.store(value);
    if (t_reportingError == this)
        t_reportingError = nullptr;
}

winsock::SOCKET clsWinSock::SocketHandle() const noexcept
{
    return m_SocketHandle.load();
}

std::u16string clsWinSock::RemoteHostIP() const
{
    return m_RemoteHostIP;
}

std::u16string clsWinSock::RemoteHost() const
{
    return m_RemoteHost;
}

void clsWinSock::RemoteHost(std::u16string strNewValue)
{
    m_RemoteHost = std::move(strNewValue);
}

std::int32_t clsWinSock::RemotePort() const noexcept
{
    return m_RemotePort.load();
}

void clsWinSock::RemotePort(std::int32_t lngNewValue)
{
    m_RemotePort.store(lngNewValue);
}

std::int32_t clsWinSock::LocalPort() const noexcept
{
    return m_LocalPort.load();
}

void clsWinSock::LocalPort(std::int32_t lngNewValue)
{
    m_LocalPort.store(lngNewValue);
}

void clsWinSock::RaiseSocketError(std::int16_t number)
{
    std::u16string Description = ErrorText(number);
    std::u16string Source(runtime::AppTitle());
    SetState(wskError);
    struct ReportScope {
        const clsWinSock* previous;
        explicit ReportScope(const clsWinSock* component) : previous(std::exchange(t_reportingError, component)) { }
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
        m_shared->events.Raise([&](clsWinSockEvents& listener) {
            listener.Error(eventNumber, Description, Scode, Source, HelpFile, HelpContext, CancelDisplay);
        });
    }

    // The box is shown only when a listener asked for it; what the listeners left in the
    // arguments is what it shows. A change to the number has no effect.
    if (CancelDisplay != runtime::False)
        return;
    (void)runtime::MsgBox(runtime::MessageBoxRequest {
        .text = std::move(Description),
        .style = Scode,
        .caption = std::move(Source),
        .helpFile = std::move(HelpFile),
        .helpContext = HelpContext,
    }, abandon);
}

void clsWinSock::ReportLastError()
{
    // Every published Winsock code fits in 16 bits; the number travels narrowed to them.
    RaiseSocketError(static_cast<std::int16_t>(winsock::WSAGetLastError()));
}

std::u16string clsWinSock::ErrorText(std::int32_t lngErrorCode)
{
    return WinSockErrorText(lngErrorCode);
}

runtime::Variant clsWinSock::Invoke(std::string_view name, std::span<runtime::Variant> arguments)
{
    if (name != "CallBackWindow")
        return runtime::Object::Invoke(name, arguments);
    if (arguments.size() != 5)
        runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall);

    auto hWnd = static_cast<win32::HWND>(arguments[0].ToI4());
    auto uMsg = static_cast<win32::UINT>(arguments[1].ToI8());
    auto wParam = static_cast<win32::WPARAM>(arguments[2].ToI8());
    auto lParam = static_cast<win32::LPARAM>(arguments[3].ToI8());
    runtime::Boolean booReturn = arguments[4].ToBoolean();
    return runtime::Variant::FromI4(CallBackWindow(hWnd, uMsg, wParam, lParam, booReturn));
}
