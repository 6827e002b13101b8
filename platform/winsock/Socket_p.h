#pragma once

// One socket of the layer: its descriptor, what Winsock knows of it that Linux does not keep
// (bound, listening, connected, shut down), and its WSAAsyncSelect notifications, whose
// engine is SocketNotifications.cpp. The socket calls themselves are in SocketCalls.cpp.
//
// Every member below the mutex is guarded by it. The readiness callback runs on the thread of
// the selected window; the socket calls run on any thread. The watch is only ever destroyed
// with the mutex released, since its destructor waits for a callback that may be waiting for
// the mutex.

#include "platform/posix/UniqueFd.h"
#include "platform/winsock/Winsock.h"

#include "platform/win32/FdWatch.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pondmark {

namespace winsock::detail {

enum class ConnectState { None, Pending, Connected, Failed };

// Who made a selection: a WSAAsyncSelect call, or accept, which hands the listening socket's
// selection on to the socket it accepts.
enum class SelectedBy { Call, Accept };

// The options that the layer answers itself, or must remember for the system (SocketOptions.cpp).
struct LayerOptions {
    bool reuseAddress { false };  // SO_REUSEADDR as the caller set it
    bool debug { false };         // SO_DEBUG
    bool lingerWaits { false };   // SO_LINGER is on with a timeout: the system's close would wait
};

// Where the socket's events go, as WSAAsyncSelect named it.
struct Selection {
    win32::HWND window { 0 };
    win32::UINT message { 0 };
    long events { 0 };
};

class Socket {
public:
    Socket(posix::UniqueFd fd, SOCKET handle) noexcept : m_fd(std::move(fd)), m_handle(handle) { }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    [[nodiscard]] int Fd() const noexcept { return m_fd.Get(); }
    [[nodiscard]] SOCKET Handle() const noexcept { return m_handle; }

    // Selects the events (0: none) and arms the watch; returns the watch it replaced, for the
    // caller to destroy with the mutex released. Called with the mutex held; false (and the
    // old selection kept) when the window cannot be watched.
    [[nodiscard]] bool SelectLocked(const Selection& selection, std::unique_ptr<win32::FdWatch>& replaced,
                                    SelectedBy by = SelectedBy::Call);
    // Watches what the current state needs now (after recv, accept, send or connect changed it).
    void UpdateWatchLocked() noexcept;
    // Posts an event of the selection, when it was selected.
    void PostLocked(long event, int error) noexcept;
    // Closes the socket for the layer: no more notifications, queued ones dropped, a
    // WaitUntilWritable woken. Returns the watch for the caller to destroy unlocked.
    [[nodiscard]] std::unique_ptr<win32::FdWatch> CloseLocked() noexcept;
    // The descriptor that wakes WaitUntilWritable when the socket is closed; -1 when it
    // cannot be made.
    [[nodiscard]] int WakeFdLocked() noexcept;

    std::mutex mutex;

    bool closed { false };
    bool bound { false };
    bool listening { false };
    bool nonBlocking { false };
    bool sendShut { false };
    bool receiveShut { false };
    bool sendCalled { false };  // send was called since the connection was made
    ConnectState connect { ConnectState::None };
    LayerOptions options;  // accept hands them on to the socket it makes

    // Re-enabling: after an event is posted it is not posted again until the call that
    // answers it (recv for FD_READ, accept for FD_ACCEPT, a send that would block for FD_WRITE).
    Selection selection;
    bool readEnabled { true };
    bool acceptEnabled { true };
    bool writeEnabled { true };
    bool readParked { false };  // data waits but FD_READ cannot be posted until a recv
    bool closeSeen { false };   // FD_CLOSE posted (or due, when not selected): at most once
    bool connectSeen { false }; // FD_CONNECT posted: at most once
    int closeError { 0 };       // the reset that FD_CLOSE reported, for a later recv

private:
    void OnReady(std::uint32_t events) noexcept;
    void OnConnectOutcomeLocked(std::uint32_t events) noexcept;
    void OnReadSideLocked(std::uint32_t events) noexcept;
    [[nodiscard]] std::uint32_t WantedEventsLocked() const noexcept;

    const posix::UniqueFd m_fd;
    const SOCKET m_handle;
    posix::UniqueFd m_wake;  // eventfd, made on the first WaitUntilWritable
    std::unique_ptr<win32::FdWatch> m_watch;
    std::uint32_t m_watchedEvents { 0 };  // what m_watch is armed for (0 once a one-shot watch has fired)
    // Every window and message the socket's events were posted to, so that closing drops them all.
    std::vector<std::pair<win32::HWND, win32::UINT>> m_notified;
};

}

}  // namespace pondmark
