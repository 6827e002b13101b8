#pragma once

// The layer's sockets on Windows: each a system socket under a handle of the layer's own (not
// reused soon: the system hands a closed socket's handle out again at once), with what the
// layer keeps beside it: its selection, and the private message number under which the system
// posts its notifications (SystemMessages_p.h), so that a notification still queued for a
// closed socket never reaches a new socket that got the same system handle.

#include "platform/winsock/windows/SystemWinsock_p.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pondmark {

namespace winsock::detail {

struct Selection {
    win32::HWND window { 0 };
    win32::UINT message { 0 };
    long events { 0 };
};

// The options that the layer answers itself, or must remember for the system
// (windows/SocketOptions.cpp); accept hands them on to the socket it makes.
struct LayerOptions {
    bool debug { false };
    bool reuseAddress { false };
    // SO_LINGER is on with a timeout: a close of a non-blocking socket must not linger.
    bool lingerWaits { false };
};

struct SocketEntry {
    SOCKET handle { INVALID_SOCKET };
    SystemSocket system { kNoSystemSocket };
    win32::UINT number { 0 };  // the private number of the system's notifications

    // Guarded by mutex.
    std::mutex mutex;
    bool closed { false };
    Selection selection;
    LayerOptions options;
    // WSAAsyncSelect made the system socket non-blocking, which it stays.
    bool nonBlocking { false };
    // A graceful close came while bytes were still unread: FD_CLOSE waits for the recv that
    // takes the last of them (the layer promises FD_CLOSE only after every byte was read).
    bool closeDeferred { false };
    // FD_CONNECT comes once: the layer posts it itself for a connect that failed at once, and
    // then the system's (should it post one too) is dropped.
    bool connectSeen { false };
    // What wakes each WaitUntilWritable on the socket when it is closed.
    std::vector<std::function<void()>*> wakers;
};

// Bytes that a recv would take now.
[[nodiscard]] bool DataWaiting(SystemSocket system) noexcept;

// A new entry for a system socket; null (the socket closed) when no handle is free.
[[nodiscard]] std::shared_ptr<SocketEntry> AddSocket(SystemSocket system);
// The entry of a layer handle; null, with the last error WSAENOTSOCK (or WSANOTINITIALISED),
// when there is none.
[[nodiscard]] std::shared_ptr<SocketEntry> FindSocket(SOCKET s);
// Also takes notifications that the system posts under `number` for the entry's socket (a
// socket that accept returns is notified under the listening socket's number until it is
// selected itself).
void AddNotificationKey(const std::shared_ptr<SocketEntry>& entry, win32::UINT number);
// Takes the socket out of the layer and closes the system socket; waiters are woken.
[[nodiscard]] bool CloseSocket(SOCKET s);
void CloseAllSockets();
[[nodiscard]] std::size_t SocketsKept();

// Posts the socket's event through the layer, as the system would have (the layer promises
// some that the system does not post: FD_CONNECT of a connect that failed at once, a deferred
// FD_CLOSE).
void PostEvent(SocketEntry& entry, long event, int error);
// After a recv: a deferred FD_CLOSE is due once nothing is left to read.
void AfterReceive(SocketEntry& entry);

// The translation of the system's socket notifications (SystemMessages_p.h).
// With `take` false, a look that leaves it queued: nothing of the socket's is changed.
[[nodiscard]] bool TranslateSocketNotification(win32::MSG& message, bool take);

}

}  // namespace pondmark
