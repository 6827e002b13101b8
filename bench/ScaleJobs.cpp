#include "bench/ScaleJobs.h"

#include "bench/LoadClient.h"
#include "bench/ProcessorPin.h"
#include "bench/Stats.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace pondmark {

namespace bench::scale {

namespace {

// Makes a server, runs `drive` with a client of it on a thread of its own, and lets the server
// go. A failure of the server fails the run, also one that the client did not notice.
void WithServer(const ServerMaker& makeServer, const ScaleSizes& sizes, const std::function<void(LoadClient&)>& drive)
{
    const std::unique_ptr<ScaleServer> server = makeServer();
    const ScaleServer& watched = *server;
    JobThread client([&] {
        PinToTheClientsProcessor();
        LoadClient load(watched.Port(), sizes.messageBytes, [&watched] { return watched.Failure(); });
        drive(load);
        // What is still open closes with the client, before the server goes.
    });
    client.Join();
    if (const std::string failure = server->Failure(); !failure.empty())
        throw JobFailure("the server: " + failure);
}

// The server's processor time while every client stays open and quiet, in ms per second.
double QuietCpu(LoadClient& client, const ScaleSizes& sizes)
{
    const ServerCost quiet = client.StayIdle(sizes.quietTime);
    return quiet.cpuSeconds * 1e3 / std::chrono::duration<double>(sizes.quietTime).count();
}

}

IdleFigures Idle(const ServerMaker& makeServer, const ScaleSizes& sizes)
{
    IdleFigures figures;
    WithServer(makeServer, sizes, [&](LoadClient& client) {
        figures.aloneMicroseconds = client.RoundTrip(sizes.roundTrips, sizes.roundTripTime) * 1e6;
        figures.openMilliseconds = client.OpenIdle(sizes.idleConnections, sizes.openAtOnce) * 1e3;
        figures.heldMicroseconds = client.RoundTrip(sizes.roundTrips, sizes.roundTripTime) * 1e6;
        figures.quietCpuMillisecondsPerSecond = QuietCpu(client, sizes);
        figures.letGoMilliseconds = client.LetGo() * 1e3;
    });
    return figures;
}

PingPongFigures PingPong(const ServerMaker& makeServer, int clients, const ScaleSizes& sizes)
{
    PingPongFigures figures;
    WithServer(makeServer, sizes, [&](LoadClient& client) {
        const LoadClient::PingPong played = client.PlayPingPong(clients, sizes.pingPongTime, sizes.firstEchoLimit);
        figures.tripsPerSecond = played.tripsPerSecond;
        const Figure firstEchoes { played.firstEchoSeconds };
        figures.firstEchoMedianMilliseconds = firstEchoes.Median() * 1e3;
        if (!firstEchoes.Empty())
            figures.firstEchoMostMilliseconds =
                *std::max_element(firstEchoes.runs.begin(), firstEchoes.runs.end()) * 1e3;
        const double trips = std::max(1, played.windowTrips);
        figures.serverCpuMicrosecondsPerTrip = played.windowCost.cpuSeconds * 1e6 / trips;
        figures.serverSwitchesPerTrip = played.windowCost.contextSwitches / trips;
        figures.serverCallsPerTrip = played.windowCost.systemCalls.value_or(0.0) / trips;
        figures.quietCpuMillisecondsPerSecond = QuietCpu(client, sizes);
    });
    return figures;
}

double Storm(const ServerMaker& makeServer, int connections, int atOnce, const ScaleSizes& sizes)
{
    double perSecond = 0.0;
    WithServer(makeServer, sizes, [&](LoadClient& client) {
        perSecond = client.Storm(connections, atOnce, sizes.stormTime);
    });
    return perSecond;
}

}

}  // namespace pondmark
