#pragma once

// A netcat-like client on clsWinSock: connects to a host (a name or a dotted address) and a
// port, sends everything that standard input gives, and writes everything it receives to
// standard output, byte for byte.
//
// How it ends, as nc does: the peer's end of stream does not end the sending (a peer that shuts
// down its own side may still be reading); when standard input ends too, the client shuts down
// its sending direction once everything has been sent. Exit code 0 once every byte of the input
// has been handed over, the peer has closed and everything received has been written; 1 after
// any error printed on standard error (of the component, a reset by the peer, standard input or
// output).
//
// Standard input is read only while less than kMaxUnsent bytes wait to be sent, and bytes are
// taken from the component only while standard output has room (StandardOutput::Room), so that
// neither a fast input nor a paused reader piles up memory here.
//
// Threads: everything runs on the owner window's thread, except the send pump of thread mode,
// which raises SendProgress and a send's Error on its worker; those handlers only count, print
// and post messages to the window.

#include "examples/cat/StandardInput.h"
#include "examples/cat/StandardOutput.h"
#include "examples/common/ExampleWindow.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace pondmark {

namespace example {

class CatClient final : private clsWinSockEvents {
public:
    static constexpr const char* kProgramName = "pondmark-cat";

    // Messages that the client posts to its window; hand them to OnMessage.
    static constexpr win32::UINT kInputReady = kFirstProgramMessage + 0;
    static constexpr win32::UINT kRoomToSend = kFirstProgramMessage + 1;
    static constexpr win32::UINT kFailed = kFirstProgramMessage + 2;
    static constexpr win32::UINT kOutputRoom = kFirstProgramMessage + 3;
    static constexpr win32::UINT kAllSent = kFirstProgramMessage + 4;

    static constexpr std::int64_t kMaxUnsent = 4 << 20;
    static constexpr std::size_t kReadSize = 256 << 10;
    // The most the component holds unread while standard output cannot take more: then it stops
    // reading, and TCP holds the peer back.
    static constexpr std::int32_t kReceiveLimit = 1 << 20;

    CatClient(const ExampleWindow& window, bool timerMode);
    ~CatClient() override;
    CatClient(const CatClient&) = delete;
    CatClient& operator=(const CatClient&) = delete;

    // `host` as the command line gave it, in the locale's character set.
    void Start(std::string_view host, std::int32_t port);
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
    // Prints the first failure only (a reset shows as the send's Error and as the close's
    // reason); every failure makes the exit code 1. Any thread.
    void ReportFailure(std::int16_t number, std::u16string_view description);
    void ReportSystemFailure(const char* what);
    // Ends with 0 once both directions are done; see the class comment.
    void FinishIfDone();
    // Ends the message loop once; a failure reported meanwhile makes the code 1.
    void Finish(int exitCode);

    const ExampleWindow& m_window;
    runtime::Ref<clsWinSock> m_socket;
    StandardInput m_input;
    StandardOutput m_output;
    std::string m_peerName;  // "HOST port PORT" for error lines; set before connecting
    bool m_peerClosed { false };  // in order; a reset is a failure
    bool m_finished { false };
    // Bytes handed to SendData (written on the window's thread) and sent by the pump; both are
    // read on either thread.
    std::atomic<std::int64_t> m_given { 0 };
    std::atomic<std::int64_t> m_sent { 0 };
    std::atomic<std::int64_t> m_sentByRuns { 0 };  // of those, the ones of the pump's finished runs
    std::atomic<bool> m_inputEnded { false };
    std::atomic<bool> m_waitingForRoom { false };
    std::atomic<bool> m_failed { false };
};

}

}  // namespace pondmark
