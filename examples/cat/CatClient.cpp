#include "examples/cat/CatClient.h"

#include "examples/common/ErrorLine.h"
#include "platform/runtime/AnsiText.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace pondmark {

namespace example {

CatClient::CatClient(const ExampleWindow& window, bool timerMode)
    : m_window(window)
    , m_socket(runtime::MakeRef<clsWinSock>())
    , m_input(window, kInputReady)
    , m_output(window, kOutputRoom)
{
    m_socket->NonBlokingMode(timerMode ? 1 : 0);
    m_socket->ReceiveLimit(kReceiveLimit);
    m_socket->AddListener(this);
    m_socket->Owner(window.Handle());
}

CatClient::~CatClient()
{
    // Once RemoveListener returns no event reaches this object, also not from the worker.
    m_socket->RemoveListener(this);
    m_socket = nullptr;
}

void CatClient::Start(std::string_view host, std::int32_t port)
{
    m_peerName = EndpointName(host, port);
    // A host name is looked up without blocking; the outcome comes as Connect or Error.
    m_socket->Connect(runtime::FromAnsi(host), port);
}

void CatClient::OnMessage(win32::UINT message)
{
    switch (message) {
    case kInputReady:
        ReadInput();
        break;
    case kRoomToSend:
        if (!m_inputEnded.load())
            m_input.Arm();
        break;
    case kOutputRoom:
        if (!m_output.Flush()) {
            ReportSystemFailure("standard output");
            return;
        }
        WriteReceived();
        FinishIfDone();
        break;
    case kAllSent:
        FinishIfDone();
        break;
    case kFailed:
        Finish(1);
        break;
    default:
        break;
    }
}

void CatClient::Connect()
{
    m_input.Arm();
}

void CatClient::ReadInput()
{
    if (m_finished)
        return;
    std::vector<std::uint8_t> block(kReadSize);
    const ssize_t count = StandardInput::Read(block);
    if (count < 0 && errno == EAGAIN) {
        m_input.Arm();
        return;
    }
    if (count < 0) {
        ReportSystemFailure("standard input");
        return;
    }
    if (count == 0) {
        // Everything has been handed over: the peer sees end of stream once it has all gone,
        // and may still answer.
        m_inputEnded.store(true);
        m_socket->ShutdownSend();
        FinishIfDone();
        return;
    }
    block.resize(static_cast<std::size_t>(count));
    m_given += count;
    m_socket->SendData(runtime::Variant::FromBytes(std::move(block)));

    if (HasRoom()) {
        m_input.Arm();
        return;
    }
    // Wait for the pump to make room. It checks the flag after every send, and this side
    // checks the count again after setting it, so the wake-up cannot be missed.
    m_waitingForRoom.store(true);
    if (HasRoom() && m_waitingForRoom.exchange(false))
        m_input.Arm();
}

void CatClient::DataArrival([[maybe_unused]] std::int32_t bytesTotal)
{
    WriteReceived();
}

void CatClient::WriteReceived()
{
    // Held bytes stay in the component while standard output has no room; they are taken
    // when it has (kOutputRoom).
    while (!m_finished && m_output.Room() > 0) {
        runtime::Variant data;
        auto length = static_cast<std::int32_t>(
            std::min<std::size_t>(m_output.Room(), std::numeric_limits<std::int32_t>::max()));
        m_socket->GetDataUpTo(data, length);
        const auto* bytes = data.Bytes();
        if (!bytes || bytes->empty())
            return;
        if (!m_output.Write(*bytes)) {
            ReportSystemFailure("standard output");
            return;
        }
    }
}

void CatClient::DisConnect()
{
    const clsWinSock::CloseReason reason = m_socket->LastClose();
    if (reason.number != 0) {
        ReportFailure(static_cast<std::int16_t>(reason.number), reason.Description);
        Finish(1);
        return;
    }
    // The peer has ended its side; bytes that came before its end of stream are still held
    // until taken. Sending goes on until standard input ends.
    m_peerClosed = true;
    WriteReceived();
    FinishIfDone();
}

void CatClient::SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining)
{
    // bytesSent is the size of the pump's whole run, of which bytesRemaining is still to go.
    // Runs follow one another, so these counts are never updated by two threads at once.
    const std::int64_t sent = m_sentByRuns.load() + (bytesSent - bytesRemaining);
    m_sent.store(sent);
    if (bytesRemaining == 0)
        m_sentByRuns.store(sent);
    if (HasRoom() && m_waitingForRoom.exchange(false))
        m_window.Post(kRoomToSend);
    // The window's thread checks again after the input ends, so one of the two sees both the
    // end and the last count.
    if (bytesRemaining == 0 && m_inputEnded.load())
        m_window.Post(kAllSent);
}

void CatClient::Error(std::int16_t& number, std::u16string& Description, [[maybe_unused]] std::int32_t& Scode,
                      [[maybe_unused]] std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
                      [[maybe_unused]] std::int32_t& HelpContext, [[maybe_unused]] runtime::Boolean& CancelDisplay)
{
    // May run on the send worker: print here, end the loop from the window's thread. What was
    // sent may have lost a block (no memory for it): the peer sees a reset, not an orderly end.
    // Reset first: short of memory, the line printed after it may fail. The failure is
    // claimed before the reset, though: once the socket is gone, a block that the window's
    // thread hands over meanwhile is refused (10057), and that consequence must not be
    // printed in place of its cause.
    const bool first = !m_failed.exchange(true);
    m_socket->ResetConnection();
    if (first)
        PrintErrorLine(kProgramName, m_peerName, number, Description);
    m_window.Post(kFailed);
}

void CatClient::ReportFailure(std::int16_t number, std::u16string_view description)
{
    if (!m_failed.exchange(true))
        PrintErrorLine(kProgramName, m_peerName, number, description);
}

void CatClient::ReportSystemFailure(const char* what)
{
    const std::string reason = std::strerror(errno);
    if (!m_failed.exchange(true))
        PrintLine(std::string(kProgramName) + ": " + what + ": " + reason + "\n");
    Finish(1);
}

void CatClient::FinishIfDone()
{
    if (m_finished || !m_peerClosed || !m_inputEnded.load() || m_sent.load() != m_given.load() || !m_output.Idle()
        || m_socket->BytesReceived() != 0)
        return;
    Finish(0);
}

void CatClient::Finish(int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    win32::PostQuitMessage(m_failed.load() ? 1 : exitCode);
}

}

}  // namespace pondmark
