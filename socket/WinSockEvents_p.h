#pragma once

// The socket events that the component asks Winsock to post to its owner window.

#include "platform/winsock/Winsock.h"

namespace pondmark::detail {

// A connection, made or adopted. Timer mode sends on FD_WRITE once a full socket has room again.
inline constexpr long kConnectionEvents = winsock::FD_READ | winsock::FD_WRITE | winsock::FD_CONNECT | winsock::FD_CLOSE;
// A listening socket.
inline constexpr long kListeningEvents = kConnectionEvents | winsock::FD_ACCEPT;
// Thread mode leaves FD_WRITE out: its worker waits for room itself, and nothing would act on
// the notification, whose watch, post and dispatch the system would pay for after each full
// socket (and once for every new connection).
inline constexpr long kWithoutWritable = ~winsock::FD_WRITE;

}  // namespace pondmark::detail
