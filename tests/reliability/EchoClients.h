#pragma once

// Many echo clients at once on one epoll loop: each connects to 127.0.0.1:port, sends its own
// stream of random bytes in pieces of random size, checks that every byte comes back in order,
// then closes its sending half and waits for the server to close. Clients may instead be told
// to vanish mid-transfer (a reset), for churn.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pondmark {

namespace reliability {

struct EchoLoad {
    std::size_t clients { 1 };
    std::size_t bytesPerClient { 1 };
    std::size_t largestPiece { 65536 };
    std::uint64_t seed { 1 };
    // Every n-th client (0: none) resets its connection after sending about half its bytes.
    std::size_t vanishEvery { 0 };
};

struct EchoOutcome {
    std::size_t completed { 0 };  // clients whose every byte came back, then saw the close
    std::size_t vanished { 0 };
    std::size_t failed { 0 };
    std::string firstFailure;
    std::uint64_t bytesEchoed { 0 };
};

// Runs the load to the end; a client that makes no progress for the safety timeout fails.
[[nodiscard]] EchoOutcome RunEchoLoad(std::uint16_t port, const EchoLoad& load);

}

}  // namespace pondmark
