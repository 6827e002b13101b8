#pragma once

// What the socket component's tests share: a real owner window, a loop that pumps the real
// queue until a condition holds,
// a listener that records events, and plain POSIX peers on loopback.

#include "platform/runtime/Object.h"
#include "platform/posix/UniqueFd.h"
#include "platform/win32/Win32Types.h"
#include "socket/clsWinSock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sockettest {

inline constexpr std::chrono::seconds kSafetyTimeout { 60 };

// Wakes Pump from any thread (the recorder calls it on every event).
void Wake();

// Dispatches the calling thread's messages until `done` holds; false when the safety timeout
// ran out first. `done` is checked before waiting and after every message or wake-up.
[[nodiscard]] bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kSafetyTimeout);
// Dispatches what is queued now, without waiting.
void PumpPending();

// A plain window on the calling thread, the owner window of the components routed to it: their
// notifications reach them through the router that their Owner installs.
class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    [[nodiscard]] win32::HWND Handle() const noexcept { return m_window; }
    // Sets the component's Owner to this window; the window keeps a counted reference until
    // Unroute, so that the component goes before the window does.
    void Route(const runtime::Ref<clsWinSock>& component);
    void Unroute(const runtime::Ref<clsWinSock>& component);

private:
    win32::HWND m_window { 0 };
};

struct ErrorReport {
    std::int16_t number { 0 };
    std::u16string description;
    std::int32_t stateDuringEvent { -1 };
};

// Records the events of a component, on whichever thread raises them. Hooks run inside the
// event, on the raising thread.
class Recorder final : public clsWinSockEvents {
public:
    void Connect() override;
    void DisConnect() override;
    void Error(std::int16_t& number, std::u16string& Description, std::int32_t& Scode, std::u16string& Source,
               std::u16string& HelpFile, std::int32_t& HelpContext, runtime::Boolean& CancelDisplay) override;
    void ConnectionRequest(std::intptr_t requestID) override;
    void DataArrival(std::int32_t bytesTotal) override;
    void SendComplete() override;
    void SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining) override;

    // The events so far, in order, as short texts: "Connect", "SendProgress 1000 0", ...
    [[nodiscard]] std::vector<std::string> Log() const;
    [[nodiscard]] std::size_t Count(const std::string& prefix) const;
    [[nodiscard]] std::vector<ErrorReport> Errors() const;
    [[nodiscard]] std::int32_t LastDataArrival() const;
    [[nodiscard]] std::int32_t StateSeenByDisConnect() const;

    // Set before the component is used; each may be empty.
    clsWinSock* component { nullptr };  // whose State the recorder reads inside events
    std::function<void()> onConnect;
    std::function<void(runtime::Boolean& CancelDisplay, std::u16string& Description, std::u16string& Source,
                       std::int32_t& Scode)>
        onError;
    std::function<void(std::intptr_t requestID)> onConnectionRequest;
    std::function<void(std::int32_t bytesSent, std::int32_t bytesRemaining)> onSendProgress;
    std::function<void()> onSendComplete;
    std::function<void()> onDisConnect;

private:
    void Add(std::string entry);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<ErrorReport> m_errors;
    std::int32_t m_lastDataArrival { -1 };
    std::int32_t m_stateSeenByDisConnect { -1 };
};

// An owned file descriptor, closed when it goes.
using Fd = posix::UniqueFd;

// A POSIX socket listening on 127.0.0.1, on a port of the system's choosing.
class PeerListener {
public:
    PeerListener();
    [[nodiscard]] std::uint16_t Port() const noexcept { return m_port; }
    // Waits (up to the safety timeout) for a connection; an invalid Fd when none came.
    [[nodiscard]] Fd Accept() const;

private:
    Fd m_fd;
    std::uint16_t m_port { 0 };
};

// Connects a blocking POSIX socket to 127.0.0.1:port.
[[nodiscard]] Fd ConnectPeer(std::uint16_t port);
// A port on 127.0.0.1 where nothing listens, reserved for as long as the returned socket lives.
[[nodiscard]] Fd ReserveClosedPort(std::uint16_t& port);
// The local and remote ports of a POSIX socket.
[[nodiscard]] std::uint16_t LocalPortOf(int fd);
[[nodiscard]] std::uint16_t RemotePortOf(int fd);
// Writes all of `bytes`.
void WriteAll(int fd, std::string_view bytes);
// Reads exactly `count` bytes, waiting up to the safety timeout; fewer when the peer closed
// or the time ran out.
[[nodiscard]] std::string ReadExactly(int fd, std::size_t count);
// Reads exactly `count` bytes on another thread while this one dispatches its messages, for a
// sender that needs this thread's queue (its timer, its notifications).
[[nodiscard]] std::string ReadWhilePumping(int fd, std::size_t count);
// Reads until the peer closes; returns what came.
[[nodiscard]] std::string ReadToEnd(int fd);
// Closes with a reset (SO_LINGER 0).
void ResetClose(Fd& fd);

// The address and port that a socket of the Winsock layer is bound to.
struct BoundAddress {
    std::uint32_t address { 0 };  // network byte order
    std::uint16_t port { 0 };     // host byte order
};
[[nodiscard]] BoundAddress BoundAddressOf(winsock::SOCKET socket);

// A recognisable byte pattern of the given length.
[[nodiscard]] std::string Pattern(std::size_t length, std::uint32_t seed = 1);

}
