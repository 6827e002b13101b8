#pragma once

// The scale jobs: one server (ScaleServer.h) under the load of the one client (LoadClient.h),
// made afresh for every run; the client runs on a thread of its own, the server on its own
// threads. A run fails when the client or the server meets anything wrong.

#include "bench/ScaleServer.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace pondmark {

namespace bench::scale {

// The sizes of the scale jobs, the same for every server. The time limits keep a server that
// answers only on a timer's tick (the component's timer mode) from making a job last minutes:
// it is measured on the work it did within them.
struct ScaleSizes {
    int idleConnections { 5000 };
    int openAtOnce { 500 };  // connections awaiting their confirmation at a time
    int roundTrips { 2000 };
    std::chrono::milliseconds roundTripTime { 250 };
    std::size_t messageBytes { 64 };
    std::vector<int> pingPongClients { 10, 100, 1000 };
    std::chrono::milliseconds pingPongTime { 500 };
    // The count starts by then even if some clients are still waiting for their first echo.
    std::chrono::milliseconds firstEchoLimit { 3000 };
    // After the ping-pong, the clients stay open and quiet this long while the server's cost
    // is measured.
    std::chrono::milliseconds quietTime { 1000 };
    int stormConnections { 10000 };
    int stormAtOnce { 100 };
    int sequentialConnections { 2000 };
    std::chrono::milliseconds stormTime { 1000 };
};

struct IdleFigures {
    double aloneMicroseconds { 0.0 };  // a round trip with nothing else open
    double openMilliseconds { 0.0 };   // opening the idle connections
    double heldMicroseconds { 0.0 };   // a round trip while they are held
    // The server's processor time while they are held and nothing is sent, per second.
    double quietCpuMillisecondsPerSecond { 0.0 };
    double letGoMilliseconds { 0.0 };  // until the server has closed them all
};
[[nodiscard]] IdleFigures Idle(const ServerMaker& makeServer, const ScaleSizes& sizes);

struct PingPongFigures {
    double tripsPerSecond { 0.0 };
    double firstEchoMedianMilliseconds { 0.0 };
    double firstEchoMostMilliseconds { 0.0 };
    // The server's cost over the count, per round trip (its processor time, user and system;
    // its context switches; its system calls, when they can be counted, else 0).
    double serverCpuMicrosecondsPerTrip { 0.0 };
    double serverSwitchesPerTrip { 0.0 };
    double serverCallsPerTrip { 0.0 };
    // The server's processor time while the clients are quiet afterwards, per second.
    double quietCpuMillisecondsPerSecond { 0.0 };
};
[[nodiscard]] PingPongFigures PingPong(const ServerMaker& makeServer, int clients, const ScaleSizes& sizes);

// Connections per second.
[[nodiscard]] double Storm(const ServerMaker& makeServer, int connections, int atOnce, const ScaleSizes& sizes);

}

}  // namespace pondmark
