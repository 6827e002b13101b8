#pragma once

// Peers that push without reading and only then read back, on one epoll loop: each connects to
// 127.0.0.1:port and writes its own stream of random bytes, reading nothing, until the server
// holds every peer back (no peer could write for a while) or all has gone; then each reads
// back while it writes the rest, closes its sending half and waits for the server's end. An
// echo server that runs short of something meanwhile must give every byte back in order or
// reset the connection: bytes missing or changed, an orderly end too early, or a connection
// that stops moving are failures.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pondmark {

namespace reliability {

struct PushLoad {
    std::size_t peers { 1 };
    std::size_t bytesPerPeer { 1 };
    std::uint64_t seed { 1 };
    // No peer could write for this long: the server holds them all back, and reading begins.
    std::chrono::milliseconds heldBack { 1000 };
};

struct PushOutcome {
    std::size_t intact { 0 };  // every byte back in order, then the server's orderly end
    std::size_t reset { 0 };   // reset by the server; the bytes before the reset were in order
    std::size_t failed { 0 };  // see above
    std::string firstFailure;
    std::uint64_t bytesBack { 0 };
};

// Runs the load to the end; a peer that makes no progress for the safety timeout fails.
[[nodiscard]] PushOutcome RunPushThenRead(std::uint16_t port, const PushLoad& load);

}

}  // namespace pondmark
