/*
 * Describes the idle, ping-pong and storm measurements as benchmark jobs and hands them to the
 * runner, with each server as a contender. RunScaleJobs pins the processors and calls one function
 * per group. Each of these writes a list of jobs and a function that makes one measurement and
 * returns its figures as a vector. That vector must hold one figure per job, in the order of the
 * list, so a job added, dropped or moved needs the same change in both places.
 */
#include "bench/ScaleSuite.h"

#include "bench/ProcessorPin.h"
#include "bench/ScaleServer.h"
#include "bench/ServerCost.h"

#include <iostream>
#include <vector>

namespace pondmark {

namespace bench::scale {

namespace {

using component::PumpMode;

// These strings serve twice: Servers() names the contenders with them, and the goals below name
// their two sides with them. Using the constants in both places keeps the names identical.
constexpr const char* kEpoll = "epoll";
constexpr const char* kQt = "Qt";
constexpr const char* kThreadMode = "component, thread mode";
constexpr const char* kTimerMode = "component, timer mode";

// Holds a maker and not a running server, so listing the servers starts nothing and each run can
// have a fresh one.
struct Server {
    std::string name;
    ServerMaker make;
};

std::vector<Server> Servers()
{
    // MakeComponentServer needs a mode, so the last two entries bind one each; that gives two
    // contenders from the same component.
    return { { kEpoll, [] { return MakeEpollServer(); } },
             { kQt, [] { return MakeQtServer(); } },
             { kThreadMode, [] { return MakeComponentServer(PumpMode::Thread); } },
             { kTimerMode, [] { return MakeComponentServer(PumpMode::Timer); } } };
}

// Every server as a contender whose run gives the figures that `measure` takes from it.
std::vector<SharedContender> Contenders(const std::function<std::vector<double>(const ServerMaker&)>& measure)
{
    std::vector<SharedContender> contenders;
    // The maker and `measure` are captured by value because the list from Servers() is gone after
    // this loop, while the contenders run later.
    for (const Server& server : Servers())
        contenders.push_back({ server.name, [measure, make = server.make] { return measure(make); } });
    return contenders;
}

// "5,000"
std::string Count(int count)
{
    // A comma goes in wherever the number of digits still to come is a multiple of three. For 5000
    // that is at i = 1, with 4 - 1 = 3 left, giving "5,000". For 100 it would be at i = 0, which
    // the test i > 0 rules out, so no comma leads.
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

// Ahead of Qt: fewer of the job's units where lower is better, more where higher is.
Goal AheadOfQt(Better better)
{
    // The fourth field follows the job's direction, true where higher is better, as in the goals
    // against epoll written out below. The fifth is set only here; those goals leave it at its
    // default.
    return { kThreadMode, kQt, 1.0, better == Better::Higher, true };
}

void RunIdle(JobRunner& runner, const ScaleSizes& sizes)
{
    const std::string idle = Count(sizes.idleConnections);
    // Whichever limit comes first ends the trips. With the defaults, a server that answers on a
    // 100 ms tick gets through two or three trips in its 250 ms, where 2,000 would take over three
    // minutes.
    const std::string trips = "up to " + Count(sizes.roundTrips) + " trips of " + std::to_string(sizes.messageBytes) +
                              "-byte messages, or what " + std::to_string(sizes.roundTripTime.count()) + " ms allow";
    std::vector<Job> jobs {
        { "idle alone", "Round trip on one connection, no other open (" + trips + ")", "µs per round trip", Better::Lower,
          1, {}, { { kThreadMode, kEpoll, 1.1, false } } },
        { "idle open", "Opening " + idle + " connections, " + Count(sizes.openAtOnce) +
              " at a time at most awaiting their confirmation (one byte, echoed: the server has adopted it)",
          "ms", Better::Lower, 0, {}, { { kThreadMode, kEpoll, 2.0, false }, AheadOfQt(Better::Lower) } },
        { "idle trip", "Round trip on one connection while the " + idle + " are held idle (" + trips + ")",
          "µs per round trip", Better::Lower, 1, {}, { { kThreadMode, kEpoll, 1.3, false }, AheadOfQt(Better::Lower) } },
        { "idle quiet", "The " + idle + " held for " + std::to_string(sizes.quietTime.count()) +
                            " ms with nothing sent: the server's processor time",
          "ms per second", Better::Lower, 2, {}, {} },
        { "idle let go", "Letting the " + idle + " go: the client shuts down its side of each, until the server has "
                                                  "closed every one",
          "ms", Better::Lower, 0, {}, { AheadOfQt(Better::Lower) } },
    };
    // The five figures come from one call of Idle, so the held and quiet figures belong to the
    // same connections whose opening was timed. The sizes are copied into the function, which the
    // contenders keep.
    runner.RunTogether(idle + " idle connections held by one server; one run of each server gives the five figures below",
                       jobs, Contenders([sizes](const ServerMaker& make) {
                           const IdleFigures figures = Idle(make, sizes);
                           return std::vector<double> { figures.aloneMicroseconds, figures.openMilliseconds,
                                                        figures.heldMicroseconds, figures.quietCpuMillisecondsPerSecond,
                                                        figures.letGoMilliseconds };
                       }));
}

void RunPingPong(JobRunner& runner, const ScaleSizes& sizes)
{
    // back() below needs at least one entry.
    if (sizes.pingPongClients.empty())
        return;
    // This is the last entry, not a computed maximum, so the list has to be in ascending order for
    // it to be the largest crowd.
    const int most = sizes.pingPongClients.back();
    // Asked once, and used both for the job list and for the figures, so the two agree. Without
    // the check, PingPong's fallback of 0 calls would be shown as if it had been measured.
    const bool countsCalls = ServerCostMeter::CountsSystemCalls();
    if (!countsCalls)
        std::cout << "\nThe servers' system calls are not counted: perf_event_open refuses the raw_syscalls:sys_enter "
                     "tracepoint here (root, or a lower /proc/sys/kernel/perf_event_paranoid, would allow it).\n";
    for (const int clients : sizes.pingPongClients) {
        const std::string key = "pingpong " + std::to_string(clients);
        const std::string who = Count(clients) + (clients == 1 ? " client" : " clients");
        // The goal against epoll is for a hundred clients, the one against Qt for every crowd.
        std::vector<Goal> goals;
        // Only an entry of exactly 100 gets this goal; a list without one has no ping-pong goal
        // against epoll.
        if (clients == 100)
            goals.push_back({ kThreadMode, kEpoll, 0.8, true });
        goals.push_back(AheadOfQt(Better::Higher));
        const std::string overTheCount = "the server's threads over the count (the client's own left out)";
        std::vector<Job> jobs {
            { key, "Ping-pong: " + who + " started at once, each sending a " + std::to_string(sizes.messageBytes) +
                       "-byte message whenever its last has come back, counted over " +
                       std::to_string(sizes.pingPongTime.count()) + " ms once all have had their first",
              "round trips/s", Better::Higher, 0, {}, goals },
            { key + " cpu", "The same " + who + ": processor time (user and system) of " + overTheCount,
              "µs per round trip", Better::Lower, 1, {}, {} },
            { key + " switches", "The same " + who + ": context switches of " + overTheCount,
              "per round trip", Better::Lower, 2, {}, {} },
        };
        // Sits between the switches and the quiet job, as its figure does in the vector below.
        // With it a round has five jobs, or seven for the crowd; without it four, or six.
        if (countsCalls)
            jobs.push_back({ key + " calls", "The same " + who + ": system calls of " + overTheCount,
                             "per round trip", Better::Lower, 1, {}, {} });
        jobs.push_back({ key + " quiet", "The same " + who + ", then " + std::to_string(sizes.quietTime.count()) +
                                             " ms with every client open and quiet: the server's processor time",
                         "ms per second", Better::Lower, 2, {}, {} });
        const bool crowd = clients == most;
        // The crowd that arrives at once: how long the last of them waits before it is served.
        if (crowd) {
            // The two first-echo keys carry no client count, so they would repeat if more than one
            // round added them.
            jobs.push_back({ "first echo med", "The same " + who + ": from a client's connect to its first message's "
                                                                   "whole echo, the median over clients",
                             "ms", Better::Lower, 2, {}, {} });
            // With the defaults the count starts at most 3,000 ms after the connects and lasts 500
            // ms, so a client never served shows a wait of about 3,500 ms.
            jobs.push_back({ "first echo max", "The same " + who + ": from a client's connect to its first message's "
                                                                   "whole echo, the longest wait of any client (one "
                                                                   "still waiting when the count ends, which starts " +
                                                   std::to_string(sizes.firstEchoLimit.count()) +
                                                   " ms after the connects at the latest, counts with its wait so far)",
                             "ms", Better::Lower, 2, {}, { AheadOfQt(Better::Lower) } });
        }
        runner.RunTogether("ping-pong of " + who + "; one run of each server gives the " + std::to_string(jobs.size()) +
                               " figures below",
                           jobs, Contenders([sizes, clients, countsCalls, crowd](const ServerMaker& make) {
                               const PingPongFigures figures = PingPong(make, clients, sizes);
                               // The same conditions in the same order as for the job list above:
                               // three figures, calls if counted, quiet, then the two first echoes
                               // for the crowd.
                               std::vector<double> measured { figures.tripsPerSecond,
                                                              figures.serverCpuMicrosecondsPerTrip,
                                                              figures.serverSwitchesPerTrip };
                               if (countsCalls)
                                   measured.push_back(figures.serverCallsPerTrip);
                               measured.push_back(figures.quietCpuMillisecondsPerSecond);
                               if (crowd) {
                                   measured.push_back(figures.firstEchoMedianMilliseconds);
                                   measured.push_back(figures.firstEchoMostMilliseconds);
                               }
                               return measured;
                           }));
    }
}

void RunStorms(JobRunner& runner, const ScaleSizes& sizes)
{
    const std::string limit = "; none started after " + std::to_string(sizes.stormTime.count()) + " ms";
    // The outer function may capture by reference because it is called only within RunStorms. The
    // inner one goes into the contenders, so it takes copies. Each storm job has a single figure,
    // hence the vector of one.
    const auto storm = [&](int connections, int atOnce) {
        return Contenders([sizes, connections, atOnce](const ServerMaker& make) {
            return std::vector<double> { Storm(make, connections, atOnce, sizes) };
        });
    };
    // With one connection at a time, the rate is set by how long a whole connect, echo and close
    // takes, not by how many the server handles side by side.
    runner.RunTogether(
        "connections one after another",
        { { "storm 1", Count(sizes.sequentialConnections) +
                                    " connections one after another (connect, one byte, its echo, the client closes)" + limit,
            "connections/s", Better::Higher, 0, {}, { { kThreadMode, kEpoll, 0.8, true } } } },
        storm(sizes.sequentialConnections, 1));
    // The key contains the number at once, "storm 100" by default; it differs from the sequential
    // job's key as long as that number is not 1.
    runner.RunTogether(
        "a storm of connections",
        { { "storm " + std::to_string(sizes.stormAtOnce),
            "Storm: " + Count(sizes.stormConnections) + " connections, " + Count(sizes.stormAtOnce) +
                " at once (each: connect, one byte, its echo, the client closes)" + limit,
            "connections/s", Better::Higher, 0, {}, { { kThreadMode, kEpoll, 0.8, true }, AheadOfQt(Better::Higher) } } },
        storm(sizes.stormConnections, sizes.stormAtOnce));
}

}

// `wanted` is asked about the three group names, not about single job keys such as "idle open", so
// a group runs whole or not at all.
void RunScaleJobs(JobRunner& runner, const ScaleSizes& sizes, const std::function<bool(const std::string&)>& wanted,
                  const std::string& cpus)
{
    // Comes before the pin and the heading, so that a run without scale jobs neither changes the
    // processors nor prints anything.
    if (!wanted("idle") && !wanted("pingpong") && !wanted("storm"))
        return;
    // The same processors for every server, and the client on one of its own: a round trip
    // then always crosses from one processor to another, as between a server and its clients,
    // instead of sometimes staying on one (a third of the time, on this kind of machine), and
    // no server takes processor time from the client that measures it.
    const ProcessorPin pin(cpus, ProcessorPin::Layout::ClientApart);
    // The pin is a named local, so it lasts through all three groups below.
    std::cout << "\nScale: one client (one epoll thread) against each server, both ends in this process, on "
              << pin.Description()
              << "; servers: epoll (one thread), Qt (QTcpServer in one QThread), the component (its window's thread, "
                 "and in thread mode the pooled worker of each send run; timer mode sends on its 100 ms timer).\n";
    if (wanted("idle"))
        RunIdle(runner, sizes);
    if (wanted("pingpong"))
        RunPingPong(runner, sizes);
    if (wanted("storm"))
        RunStorms(runner, sizes);
}

}

}  // namespace pondmark
