#pragma once

// A netcat-like client on clsWinSock: connects to a host (a name or a dotted address) and a
// port, sends everything that standard input gives, and writes everything it receives to
// standard output, byte for byte. It ends the message loop with exit code 0 when the peer
// closes, and with 1 after an error of the component (printed on standard error).
//
// Standard input is read only while less than kMaxUnsent bytes wait to be sent, so a fast
// input cannot pile up in the send queue. When the input has ended, the client shuts down its
// sending direction once everything has been sent (the peer reads end of stream) and goes on
// receiving until the peer closes.
//
// Threads: everything runs on the owner window's thread, except the send pump of thread mode,
// which raises SendProgress and a send's Error on its worker; those handlers only count and
// post messages to the window.

#include "examples/cat/StandardInput.h"
#include "examples/common/ExampleWindow.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace example {

class CatClient final : private clsWinSockEvents {
public:
    static constexpr const char* kProgramName = "pondmark-cat";

    // Messages that the client posts to its window; hand them to OnMessage.
    static constexpr win32::UINT kInputReady = kFirstProgramMessage + 0;
    static constexpr win32::UINT kRoomToSend = kFirstProgramMessage + 1;
    static constexpr win32::UINT kFailed = kFirstProgramMessage + 2;

    static constexpr std::int64_t kMaxUnsent = 4 << 20;
    static constexpr std::size_t kReadSize = 256 << 10;

    CatClient(const ExampleWindow& window, bool timerMode);
    ~CatClient() override;
    CatClient(const CatClient&) = delete;
    CatClient& operator=(const CatClient&) = delete;

    void Start(const std::u16string& host, std::int32_t port);
    void OnMessage(win32::UINT message);

private:
    void Connect() override;
    void DataArrival(std::int32_t bytesTotal) override;
    void DisConnect() override;
    void SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining) override;
    void Error(std::int16_t& number, std::u16string& Description, std::int32_t& Scode, std::u16string& Source,
               std::u16string& HelpFile, std::int32_t& HelpContext, runtime::Boolean& CancelDisplay) override;

    void ReadInput();
    void WriteReceived();
    [[nodiscard]] bool HasRoom() const noexcept { return m_given.load() - m_sent.load() < kMaxUnsent; }
    // Ends the message loop once; an error reported meanwhile makes the code 1.
    void Finish(int exitCode);

    const ExampleWindow& m_window;
    runtime::Ref<clsWinSock> m_socket;
    StandardInput m_input;
    bool m_inputEnded { false };
    bool m_finished { false };
    // Bytes handed to SendData (written on the window's thread) and sent by the pump; both are
    // read on either thread.
    std::atomic<std::int64_t> m_given { 0 };
    std::atomic<std::int64_t> m_sent { 0 };
    std::atomic<std::int64_t> m_sentByRuns { 0 };  // of those, the ones of the pump's finished runs
    std::atomic<bool> m_waitingForRoom { false };
    std::atomic<bool> m_failed { false };
};

}
