#pragma once

// The socket events that the component asks Winsock to post to its owner window.

#include "platform/winsock/Winsock.h"

// A connection, made or adopted.
inline constexpr long kConnectionEvents = winsock::FD_READ | winsock::FD_WRITE | winsock::FD_CONNECT | winsock::FD_CLOSE;
// A listening socket.
inline constexpr long kListeningEvents = kConnectionEvents | winsock::FD_ACCEPT;
