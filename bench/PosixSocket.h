#pragma once

// Plain POSIX helpers for the references and the benchmark harness: descriptors that close
// themselves, and non-blocking TCP sockets on 127.0.0.1 only.

#include "platform/posix/UniqueFd.h"

#include <cstdint>
#include <sys/epoll.h>

namespace pondmark {

namespace bench {

using UniqueFd = posix::UniqueFd;

// A non-blocking socket listening on 127.0.0.1, on a port that the system chooses.
struct LoopbackListener {
    UniqueFd fd;
    std::uint16_t port { 0 };
};
[[nodiscard]] LoopbackListener ListenOnLoopback(int backlog);

// A non-blocking socket whose connect to 127.0.0.1:port has been started (it may still be in
// progress).
[[nodiscard]] UniqueFd StartConnect(std::uint16_t port);

// Fails with JobFailure, naming the call and errno.
[[noreturn]] void FailWithErrno(const char* what);

void SetNonBlocking(int fd);

// Waits (epoll) until a descriptor is ready; the safety timeout turns a hang into a failure.
class Poller {
public:
    Poller();
    void Add(int fd, std::uint32_t events, std::uint64_t data);
    void Change(int fd, std::uint32_t events, std::uint64_t data);
    void Forget(int fd);
    // Waits for at least one event; fills `out` with up to `capacity` of them, returns how many.
    int Wait(epoll_event* out, int capacity);
    // Waits for one event and returns what is ready.
    std::uint32_t WaitOne();
    // For a loop of its own (one without the safety timeout, say).
    [[nodiscard]] int Descriptor() const noexcept { return m_epoll.Get(); }

private:
    UniqueFd m_epoll;
};

}

}  // namespace pondmark
