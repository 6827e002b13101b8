// clsWinSock's interface: each call goes as it is to the component's private state
// (clsWinSock_p.h), which the installed header keeps behind one pointer.

#include "socket/clsWinSock.h"

#include "platform/runtime/RuntimeError.h"
#include "socket/LiveComponents_p.h"
#include "socket/clsWinSock_p.h"

#include <memory>
#include <utility>

namespace pondmark {

clsWinSock::clsWinSock() : d(std::make_unique<detail::clsWinSockPrivate>(*this))
{
    // Found by the timer procedures only once it is whole.
    detail::livecomponents::Add(this);
}

clsWinSock::~clsWinSock()
{
    // No timer procedure may find the object from here on.
    detail::livecomponents::Remove(this);
    d->Release();
}

void clsWinSock::AddListener(clsWinSockEvents* listener)
{
    d->AddListener(listener);
}

void clsWinSock::RemoveListener(clsWinSockEvents* listener)
{
    d->RemoveListener(listener);
}

std::int32_t clsWinSock::Protocol() const noexcept
{
    return d->Protocol();
}

void clsWinSock::Protocol(std::int32_t enmNewValue)
{
    d->Protocol(enmNewValue);
}

std::int32_t clsWinSock::NonBlokingMode() const noexcept
{
    return d->NonBlokingMode();
}

void clsWinSock::NonBlokingMode(std::int32_t enmNewValue)
{
    d->NonBlokingMode(enmNewValue);
}

std::int32_t clsWinSock::State() const noexcept
{
    return d->State();
}

runtime::Boolean clsWinSock::CallBackThreadProc()
{
    return d->CallBackThreadProc();
}

std::int32_t clsWinSock::CallBackWindow(win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam, win32::LPARAM& lParam,
                                        runtime::Boolean& booReturn)
{
    return d->CallBackWindow(hWnd, uMsg, wParam, lParam, booReturn);
}

std::int32_t clsWinSock::BytesReceived() const
{
    return d->BytesReceived();
}

void clsWinSock::PeekData(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen)
{
    d->PeekData(varData, enmType, lngMaxLen);
}

void clsWinSock::GetData(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen)
{
    d->GetData(varData, enmType, lngMaxLen);
}

void clsWinSock::SendData(const runtime::Variant& objData)
{
    d->SendData(objData);
}

void clsWinSock::SendData(runtime::Variant&& objData)
{
    d->SendData(std::move(objData));
}

void clsWinSock::DisConnect()
{
    d->DisConnect();
}

void clsWinSock::Accept(std::intptr_t lngRequestID)
{
    d->Accept(lngRequestID);
}

void clsWinSock::Bind(std::int32_t lngLocalPort, std::u16string strLocalIP)
{
    d->Bind(lngLocalPort, std::move(strLocalIP));
}

void clsWinSock::Listen()
{
    d->Listen();
}

void clsWinSock::Connect(const std::u16string& strRemoteHost, std::int32_t lngRemotePort)
{
    d->Connect(strRemoteHost, lngRemotePort);
}

void clsWinSock::Owner(win32::HWND lngNewValue)
{
    d->Owner(lngNewValue);
}

winsock::SOCKET clsWinSock::SocketHandle() const noexcept
{
    return d->SocketHandle();
}

std::u16string clsWinSock::RemoteHostIP() const
{
    return d->RemoteHostIP();
}

std::u16string clsWinSock::RemoteHost() const
{
    return d->RemoteHost();
}

void clsWinSock::RemoteHost(std::u16string strNewValue)
{
    d->RemoteHost(std::move(strNewValue));
}

std::int32_t clsWinSock::RemotePort() const noexcept
{
    return d->RemotePort();
}

void clsWinSock::RemotePort(std::int32_t lngNewValue)
{
    d->RemotePort(lngNewValue);
}

std::int32_t clsWinSock::LocalPort() const noexcept
{
    return d->LocalPort();
}

void clsWinSock::LocalPort(std::int32_t lngNewValue)
{
    d->LocalPort(lngNewValue);
}

std::u16string clsWinSock::LocalIP()
{
    return d->LocalIP();
}

std::u16string clsWinSock::LocalHostName()
{
    return d->LocalHostName();
}

void clsWinSock::ResumeAccepting()
{
    d->ResumeAccepting();
}

void clsWinSock::ResetConnection()
{
    d->ResetConnection();
}

void clsWinSock::ShutdownSend()
{
    d->ShutdownSend();
}

std::int32_t clsWinSock::BoundPort() const
{
    return d->BoundPort();
}

clsWinSock::CloseReason clsWinSock::LastClose() const
{
    return d->LastClose();
}

void clsWinSock::PeekDataUpTo(runtime::Variant& varData, std::int32_t& lngMaxLen)
{
    d->PeekDataUpTo(varData, lngMaxLen);
}

void clsWinSock::GetDataUpTo(runtime::Variant& varData, std::int32_t& lngMaxLen)
{
    d->GetDataUpTo(varData, lngMaxLen);
}

std::int32_t clsWinSock::ReceiveLimit() const noexcept
{
    return d->ReceiveLimit();
}

void clsWinSock::ReceiveLimit(std::int32_t lngNewValue)
{
    d->ReceiveLimit(lngNewValue);
}

std::int64_t clsWinSock::BytesQueued() const
{
    return d->BytesQueued();
}

runtime::Boolean clsWinSock::NoDelay() const
{
    return d->NoDelay();
}

void clsWinSock::NoDelay(runtime::Boolean booNewValue)
{
    d->NoDelay(booNewValue);
}

runtime::Boolean clsWinSock::KeepAlive() const
{
    return d->KeepAlive();
}

void clsWinSock::KeepAlive(runtime::Boolean booNewValue)
{
    d->KeepAlive(booNewValue);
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

}  // namespace pondmark
