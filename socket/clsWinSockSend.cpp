// Sending, as the component offers it: SendData's block, CallBackThreadProc, ShutdownSend and
// BytesQueued. The pump behind them, its phases, runs and workers, is SendPump (SendPump_p.h).

#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "platform/runtime/RuntimeError.h"
#include "socket/NoBuffers_p.h"
#include "socket/SendPump_p.h"
#include "socket/clsWinSock_p.h"

#include <span>
#include <string>
#include <utility>

namespace pondmark::detail {

namespace {

// The run-time's number for a value of the wrong type, as it reports it for a conversion.
constexpr auto kTypeMismatch = static_cast<std::int16_t>(runtime::ErrorNumber::TypeMismatch);

}

// A block that goes nowhere is refused with an Error, never dropped in silence: without a
// socket (10057), of a type that is neither text nor bytes (the run-time's type mismatch), or
// short of memory for it (10055; the caller keeps its bytes). Nothing (an empty variant) is
// no block, and is ignored.

void clsWinSockPrivate::SendData(const runtime::Variant& objData)
{
    if (objData.IsEmpty())
        return;
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET) {
        ReportRefusedBlock(static_cast<std::int16_t>(winsock::WSAENOTCONN));
        return;
    }

    std::string text;
    std::span<const std::uint8_t> bytes;
    if (const auto* value = objData.Text()) {
        if (!StepSucceeds([&] { text = runtime::ToAnsi(*value); })) {
            ReportRefusedBlock(static_cast<std::int16_t>(winsock::WSAENOBUFS));
            return;
        }
        bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    } else if (const auto* array = objData.Bytes()) {
        bytes = *array;
    } else {
        ReportRefusedBlock(kTypeMismatch);
        return;
    }
    m_pump->Send(bytes, nullptr);
}

void clsWinSockPrivate::SendData(runtime::Variant&& objData)
{
    auto* array = objData.Bytes();
    if (!array || m_SocketHandle.load() == winsock::INVALID_SOCKET) {
        SendData(std::as_const(objData));
        return;
    }
    m_pump->Send(*array, array);
}

void clsWinSockPrivate::ReportSendShutDown()
{
    // Refused at once rather than queued: after ShutdownSend nothing may follow the end of
    // stream, and a block queued behind the request could otherwise still go out ahead of it.
    RaiseSocketError(static_cast<std::int16_t>(winsock::WSAESHUTDOWN));
}

runtime::Boolean clsWinSockPrivate::CallBackThreadProc()
{
    m_pump->Run();
    return runtime::True;
}

// ShutdownSend: an extension beyond the component's base interface, for programs that end their
// half of a conversation (a netcat-like client).
void clsWinSockPrivate::ShutdownSend()
{
    m_pump->ShutdownSend();
}

std::int64_t clsWinSockPrivate::BytesQueued() const
{
    return m_pump->BytesQueued();
}

}  // namespace pondmark::detail
