#pragma once

// A TCP echo server on clsWinSock. One listening component offers each incoming connection
// through ConnectionRequest; a new component adopts it with Accept and sends back every byte
// it receives, holding no more than a few MiB for it (see Connection). When a peer closes,
// what is still queued for it is sent, then its connection is closed and its component
// released. Running out of descriptors pauses accepting (the component retries on its own)
// and is reported once per stretch; the server goes on.
//
// Threads: everything runs on the owner window's thread, except the send pump of thread mode,
// which raises SendComplete and a send's Error on its worker; those handlers only post
// messages to the window.

#include "examples/common/ExampleWindow.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pondmark {

namespace example {

class EchoServer final : private clsWinSockEvents {
public:
    static constexpr const char* kProgramName = "pondmark-echo";

    // Messages that the server posts to its window; hand them to OnMessage.
    static constexpr win32::UINT kReleaseConnection = kFirstProgramMessage + 0;  // wParam: connection
    static constexpr win32::UINT kQueueDrained = kFirstProgramMessage + 1;       // wParam: connection

    EchoServer(const ExampleWindow& window, bool timerMode);
    ~EchoServer() override;
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    // Binds to address:port (the address as the command line gave it, in the locale's
    // character set) and listens. False when the component reported an error, which has been
    // printed and has ended the message loop with exit code 1.
    [[nodiscard]] bool Listen(const std::string& address, std::int32_t port);
    // The port the listening socket is bound to (the system's choice after port 0).
    [[nodiscard]] std::int32_t BoundPort() const { return m_listener->BoundPort(); }
    void OnMessage(win32::UINT message, win32::WPARAM wParam);

private:
    class Connection;

    void ConnectionRequest(std::intptr_t requestID) override;
    void Error(std::int16_t& number, std::u16string& Description, std::int32_t& Scode, std::u16string& Source,
               std::u16string& HelpFile, std::int32_t& HelpContext, runtime::Boolean& CancelDisplay) override;

    const ExampleWindow& m_window;
    const bool m_timerMode;
    runtime::Ref<clsWinSock> m_listener;
    std::string m_listenerName;  // "ADDRESS port PORT" for error lines
    // The adopted connections by number. Messages name a connection by its number, never by
    // its address, so a message for one that has gone finds nothing.
    std::map<win32::WPARAM, std::unique_ptr<Connection>> m_connections;
    win32::WPARAM m_lastNumber { 0 };
    // How many connections there were when descriptors ran out, while that is still news.
    std::optional<std::size_t> m_connectionsWhenOut;
};

}

}  // namespace pondmark
