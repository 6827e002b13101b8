#pragma once

// The layer's socket handles: 32-bit numbers of its own, counted upwards and not reused until
// the count wraps, so that a notification still queued for a closed socket is not taken for
// a new one.

#include "platform/Export.h"
#include "platform/winsock/Socket_p.h"
#include "platform/posix/UniqueFd.h"
#include "platform/winsock/Winsock.h"

#include <memory>

namespace pondmark {

namespace winsock::detail {

// A new socket for the descriptor; null (the descriptor closed) when no handle is free.
[[nodiscard]] std::shared_ptr<Socket> AddSocket(posix::UniqueFd fd);
// The socket of a handle; null (last error WSAENOTSOCK, or WSANOTINITIALISED) when there is none.
[[nodiscard]] PONDMARK_TEST_EXPORT std::shared_ptr<Socket> FindSocket(SOCKET s);
// Takes the socket out of the table; null when the handle names none.
[[nodiscard]] std::shared_ptr<Socket> RemoveSocket(SOCKET s);
// Test hook: how many sockets the table holds, so that a test can see them all gone again.
[[nodiscard]] PONDMARK_TEST_EXPORT std::size_t SocketsKept();
// Closes every socket (the last WSACleanup).
void CloseAllSockets();
// Closes a socket that has left the table: notifications stopped, queued ones dropped,
// waiters woken, and blocked calls on other threads let go.
void CloseSocket(const std::shared_ptr<Socket>& socket);

}

}  // namespace pondmark
