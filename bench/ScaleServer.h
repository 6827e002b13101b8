#pragma once

// The servers that the scale jobs compare: each an echo server listening on 127.0.0.1 with the
// system's largest backlog, running on threads of its own, that adopts every connection
// offered, sends back every byte it receives, and closes a connection once its peer has
// closed. The same client (LoadClient) drives each of them, so that only the server differs.

#include "bench/ComponentJobs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pondmark {

namespace bench::scale {

class ScaleServer {
public:
    virtual ~ScaleServer() = default;
    ScaleServer(const ScaleServer&) = delete;
    ScaleServer& operator=(const ScaleServer&) = delete;

    [[nodiscard]] virtual std::uint16_t Port() const = 0;
    // The first thing that went wrong in the server (an accept that failed, an Error event),
    // or empty. Any thread.
    [[nodiscard]] virtual std::string Failure() const = 0;

protected:
    ScaleServer() = default;
};

// Makes a server that listens once it is made; the server stops and lets its connections go
// when it is destroyed.
using ServerMaker = std::function<std::unique_ptr<ScaleServer>()>;

// One thread, one epoll set: what a server on this machine can do at best.
[[nodiscard]] std::unique_ptr<ScaleServer> MakeEpollServer();
// QTcpServer and QTcpSocket in one QThread with its own event loop, as Qt runs them.
[[nodiscard]] std::unique_ptr<ScaleServer> MakeQtServer();
// clsWinSock components on one owner window's thread, one component per connection, as
// pondmark-echo serves; in thread mode the pooled workers of their send runs besides.
[[nodiscard]] std::unique_ptr<ScaleServer> MakeComponentServer(component::PumpMode mode);

}

}  // namespace pondmark
