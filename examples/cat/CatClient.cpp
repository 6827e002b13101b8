#include "examples/cat/CatClient.h"

#include "examples/common/ErrorLine.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <span>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace example {

namespace {

// Writes all of `bytes` to standard output. A full pipe holds the loop until its reader takes
// more, which is the pace at which a filter may go.
[[nodiscard]] bool WriteToStandardOutput(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // Someone made the descriptor non-blocking: wait for room instead of spinning.
            pollfd out { STDOUT_FILENO, POLLOUT, 0 };
            (void)poll(&out, 1, -1);
        } else if (written < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

void PrintSystemError(const char* what)
{
    PrintLine(std::string(CatClient::kProgramName) + ": " + what + ": " + std::strerror(errno) + "\n");
}

}

CatClient::CatClient(const ExampleWindow& window, bool timerMode)
    : m_window(window)
    , m_socket(runtime::MakeRef<clsWinSock>())
    , m_input(window, kInputReady)
{
    m_socket->NonBlokingMode(timerMode ? 1 : 0);
    m_socket->AddListener(this);
    m_socket->Owner(window.Handle());
}

CatClient::~CatClient()
{
    // Once RemoveListener returns no event reaches this object, also not from the worker.
    m_socket->RemoveListener(this);
    m_socket = nullptr;
}

void CatClient::Start(const std::u16string& host, std::int32_t port)
{
    // A host name is looked up without blocking; the outcome comes as Connect or Error.
    m_socket->Connect(host, port);
}

void CatClient::OnMessage(win32::UINT message)
{
    switch (message) {
    case kInputReady:
        ReadInput();
        break;
    case kRoomToSend:
        if (!m_inputEnded)
            m_input.Arm();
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
    std::vector<std::uint8_t> block(kReadSize);
    const ssize_t count = StandardInput::Read(block);
    if (count < 0 && errno == EAGAIN) {
        m_input.Arm();
        return;
    }
    if (count < 0) {
        PrintSystemError("standard input");
        Finish(1);
        return;
    }
    if (count == 0) {
        // Everything has been handed over: the peer sees end of stream once it has all gone,
        // and may still answer; its close ends the client.
        m_inputEnded = true;
        m_socket->ShutdownSend();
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
    runtime::Variant data;
    std::int32_t length = 0;  // 0: everything held
    m_socket->GetData(data, runtime::VT_BYTE_ARRAY, length);
    const auto* bytes = data.Bytes();
    if (!bytes || bytes->empty())
        return;
    if (!WriteToStandardOutput(*bytes)) {
        PrintSystemError("standard output");
        Finish(1);
    }
}

void CatClient::DisConnect()
{
    // Bytes that came before the close are still held until taken.
    WriteReceived();
    Finish(0);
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
}

void CatClient::Error(std::int16_t& number, std::u16string& Description, [[maybe_unused]] std::int32_t& Scode,
                      [[maybe_unused]] std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
                      [[maybe_unused]] std::int32_t& HelpContext, [[maybe_unused]] runtime::Boolean& CancelDisplay)
{
    // May run on the send worker: print here, end the loop from the window's thread.
    PrintErrorLine(kProgramName, number, Description);
    m_failed.store(true);
    m_window.Post(kFailed);
}

void CatClient::Finish(int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    win32::PostQuitMessage(m_failed.load() ? 1 : exitCode);
}

}
