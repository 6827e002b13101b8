#pragma once

// The far end of a connection as a plain POSIX socket, for what the layer itself does not
// offer (a reset) and to check the layer against the system's own sockets. Loopback only.

#include "platform/posix/UniqueFd.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace rawpeer {

// Closes itself when it goes.
using Socket = posix::UniqueFd;

// A blocking connection to 127.0.0.1 at `port`; invalid on failure.
[[nodiscard]] Socket ConnectTo(std::uint16_t port);
// Listening on 127.0.0.1; `port` receives the port chosen.
[[nodiscard]] Socket ListenOnLoopback(std::uint16_t& port);
[[nodiscard]] Socket AcceptFrom(const Socket& listener);

[[nodiscard]] bool SendAll(const Socket& socket, std::string_view bytes);
// Reads until `count` bytes have come, or the end of the stream.
[[nodiscard]] std::string Receive(const Socket& socket, std::size_t count);
// Stops sending: the other end sees a graceful close once it has read everything.
void ShutdownSend(const Socket& socket);
// Closes with a reset instead of a graceful close.
void ResetAndClose(Socket& socket);

}
