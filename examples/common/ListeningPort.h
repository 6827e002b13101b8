#pragma once

// The port that this process's listening TCP socket is bound to, for a server started on
// port 0. The socket component reports no bound port (LocalPort keeps the value it was given),
// so until it does this reads the kernel's own table: the one listening IPv4 socket among this
// process's descriptors. Meant for a process with a single listening socket, as the echo
// server is.

#include <cstdint>
#include <optional>

namespace example {

[[nodiscard]] std::optional<std::int32_t> ListeningPortOfThisProcess();

}
