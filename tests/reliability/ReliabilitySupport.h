#pragma once

// What the reliability tests and the fuzz targets share: an owner window on the calling thread,
// a loop that dispatches the real message queue until a condition holds, a listener that
// records a component's events on whichever thread raises them, plain POSIX peers on loopback,
// and readings of a process's descriptors and resident memory. No GoogleTest in here, so that
// the fuzz targets can use it too.

#include "platform/runtime/Object.h"
#include "platform/posix/UniqueFd.h"
#include "platform/win32/Win32Types.h"
#include "socket/clsWinSock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace reliability {

// Only turns a hang into a failure; no pass condition depends on it.
inline constexpr std::chrono::seconds kSafetyTimeout { 60 };

// True in the address or thread sanitizer builds, where the long tests run in a reduced form.
[[nodiscard]] constexpr bool SanitizerBuild() noexcept
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Wakes PumpUntil on the window's thread from any thread.
void Wake();

// Dispatches the calling thread's messages until `done` holds; false when the safety timeout
// ran out first. `done` is checked before waiting and after every message or wake-up.
[[nodiscard]] bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kSafetyTimeout);
// Dispatches what is queued now, without waiting; the number of messages dispatched.
std::size_t PumpPending();

// A window on the calling thread, to be a component's Owner: the component puts the message
// router on it, and the router hands the window's messages to it.
class OwnerWindow {
public:
    OwnerWindow();
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    [[nodiscard]] win32::HWND Handle() const noexcept { return m_window; }
    // Sets the component's Owner to this window.
    void Own(clsWinSock& component) const;

private:
    win32::HWND m_window { 0 };
};

struct ErrorReport {
    std::int16_t number { 0 };
    std::u16string description;
    std::int32_t stateDuringEvent { -1 };
};

// Records a component's events; thread-safe. The hooks run inside the event, on the raising
// thread, before the event is recorded.
class EventLog final : public clsWinSockEvents {
public:
    void Connect() override;
    void DisConnect() override;
    void Error(std::int16_t& number, std::u16string& Description, std::int32_t& Scode, std::u16string& Source,
               std::u16string& HelpFile, std::int32_t& HelpContext, runtime::Boolean& CancelDisplay) override;
    void ConnectionRequest(std::intptr_t requestID) override;
    void DataArrival(std::int32_t bytesTotal) override;
    void SendComplete() override;
    void SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining) override;

    // How many events so far whose text starts with `prefix` ("Error", "SendProgress", ...).
    [[nodiscard]] std::size_t Count(std::string_view prefix) const;
    [[nodiscard]] std::vector<std::string> Entries() const;
    [[nodiscard]] std::vector<ErrorReport> Errors() const;

    clsWinSock* component { nullptr };  // whose State is read inside Error; may stay null
    std::function<void()> onConnect;
    std::function<void()> onDisConnect;
    std::function<void(std::int16_t number)> onError;
    std::function<void(std::intptr_t requestID)> onConnectionRequest;
    std::function<void(std::int32_t bytesTotal)> onDataArrival;
    std::function<void()> onSendComplete;
    std::function<void(std::int32_t bytesSent, std::int32_t bytesRemaining)> onSendProgress;

private:
    void Add(std::string entry);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
    std::vector<ErrorReport> m_errors;
};

// An owned file descriptor, closed when it goes.
using Fd = posix::UniqueFd;

// A POSIX socket listening on 127.0.0.1, on a port of the system's choosing.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 16);
    [[nodiscard]] std::uint16_t Port() const noexcept { return m_port; }
    // Waits (up to the safety timeout) for a connection; an invalid Fd when none came.
    [[nodiscard]] Fd Accept() const;
    // A connection that is already waiting, or an invalid Fd at once.
    [[nodiscard]] Fd TryAccept() const;

private:
    Fd m_fd;
    std::uint16_t m_port { 0 };
};

// A blocking POSIX socket connected to 127.0.0.1:port; invalid when the connection failed.
[[nodiscard]] Fd ConnectLoopback(std::uint16_t port);
// A loopback port where nothing listens, held (bound, not listening) while the Fd lives.
[[nodiscard]] Fd ReserveClosedPort(std::uint16_t& port);
// Writes all of `bytes`; false when the peer went.
bool WriteAll(int fd, std::string_view bytes);
// Reads exactly `count` bytes (fewer when the peer closed or the safety timeout ran out).
[[nodiscard]] std::string ReadExactly(int fd, std::size_t count);
// Reads and drops what comes until the peer closes (or resets); false when the safety timeout
// ran out first.
[[nodiscard]] bool WaitForClose(int fd);
// Closes with a reset: SO_LINGER 0.
void ResetClose(Fd& fd);
// The local port of a POSIX socket.
[[nodiscard]] std::uint16_t LocalPortOf(int fd);
// The port a socket of the Winsock layer is bound to (host byte order).
[[nodiscard]] std::uint16_t BoundPortOf(winsock::SOCKET socket);

// Bytes that look random and are the same for the same seed.
[[nodiscard]] std::string RandomBytes(std::size_t length, std::uint64_t seed);

// The number of open descriptors of a process (/proc/PID/fd); -1 when it cannot be read.
[[nodiscard]] int OpenDescriptors(pid_t pid);
// The resident set of a process in KiB (VmRSS of /proc/PID/status); -1 when unknown.
[[nodiscard]] long ResidentKiB(pid_t pid);
// Raises the soft descriptor limit of this process to its hard limit; the new soft limit.
long RaiseDescriptorLimit();

}
