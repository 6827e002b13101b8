// Pondmark's benchmarks: the socket component against plain epoll and against Qt's sockets,
// on one connection and at scale (thousands of connections on one server), the message router
// against a plain window procedure, LocalIP against the bare system calls, and the program's
// start-up against a bare Qt window. Every figure is the median of several runs with its
// spread; the contenders of a job take turns within each round, so that the ratios compare
// runs made under the same conditions. Loopback only.
//
// Usage: pondmark_bench [--rounds N] [--quick]
//                       [--only bulk,trips,connections,requests,idle,pingpong,storm,dispatch,address,startup]
//                       [--contender NAME-PART,...] [--cpus N,N|all] [--program PATH] [--bare-window PATH]
//                       [--idle N] [--clients N,N,...] [--storm N]
// --contender: parts of contenders' names, separated by commas without a space after them (the
// names themselves have ", " in them): --contender "component, thread mode,epoll".
// --idle, --clients, --storm: the scale jobs' idle connections, ping-pong clients and storm.

#include "bench/AddressBench.h"
#include "bench/BareAddress.h"
#include "bench/ComponentJobs.h"
#include "bench/DescriptorLimit.h"
#include "bench/DispatchBench.h"
#include "bench/EpollReference.h"
#include "bench/Harness.h"
#include "bench/JobRunner.h"
#include "bench/ProcessorPin.h"
#include "bench/QtReference.h"
#include "bench/ScaleJobs.h"
#include "bench/ScaleSuite.h"
#include "bench/StartupBench.h"
#include "bench/Stats.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/AnsiText.h"
#include "socket/clsWinSock.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using bench::Better;
using bench::Figure;
using bench::Format;
using bench::Measure;

// "a, b,c" -> "a, b" and "c": the contenders' own names have a comma and a space in them
// ("component, thread mode"), so only a comma without a space after it separates two.
std::vector<std::string> SplitNames(const std::string& list)
{
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == ',' && (i + 1 == list.size() || list[i + 1] != ' ')) {
            if (!name.empty())
                names.push_back(name);
            name.clear();
            continue;
        }
        name.push_back(list[i]);
    }
    if (!name.empty())
        names.push_back(name);
    return names;
}

std::string SiblingOf(const std::string& relative)
{
    // This program lives in <build>/bench/; the others are built next to it.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / relative).string();
}

}

}  // namespace pondmark

using namespace pondmark;

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    // A peer that goes at the wrong moment must not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);

    int rounds = 7;
    // The scale jobs take several seconds a run: five rounds, the fewest that a goal is judged
    // on, unless --rounds asks otherwise.
    int scaleRounds = 5;
    bench::JobSizes sizes;
    bench::scale::ScaleSizes scale;
    std::vector<std::string> contenderFilter;
    std::set<std::string> only;
    std::string program = SiblingOf("main_window/pondmark");
    std::string bareWindow = SiblingOf("bench/pondmark_bare_window");
    std::string cpus;
    int dispatchMessages = 200000;
    int addressReads = 500;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << argument << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (argument == "--rounds") {
            rounds = std::max(1, std::atoi(next().c_str()));
            scaleRounds = rounds;
        } else if (argument == "--quick") {
            sizes.bulkBytes = 64ULL << 20;
            sizes.roundTrips = 1000;
            sizes.connections = 300;
            sizes.requestReplies = 500;
            sizes.heldBackRequestReplies = 10;
            dispatchMessages = 20000;
            addressReads = 50;
            scale.idleConnections = 1000;
            scale.roundTrips = 500;
            scale.roundTripTime = std::chrono::milliseconds(100);
            scale.pingPongTime = std::chrono::milliseconds(200);
            scale.firstEchoLimit = std::chrono::milliseconds(2000);
            scale.quietTime = std::chrono::milliseconds(200);
            scale.stormConnections = 2000;
            scale.sequentialConnections = 500;
            scale.stormTime = std::chrono::milliseconds(500);
            rounds = 3;
            scaleRounds = 3;
        } else if (argument == "--idle") {
            scale.idleConnections = std::max(1, std::atoi(next().c_str()));
        } else if (argument == "--clients") {
            std::stringstream list(next());
            scale.pingPongClients.clear();
            for (std::string count; std::getline(list, count, ',');)
                scale.pingPongClients.push_back(std::max(1, std::atoi(count.c_str())));
        } else if (argument == "--storm") {
            scale.stormConnections = std::max(1, std::atoi(next().c_str()));
        } else if (argument == "--only") {
            std::stringstream list(next());
            for (std::string key; std::getline(list, key, ',');)
                only.insert(key);
        } else if (argument == "--contender") {
            for (const auto& name : SplitNames(next()))
                contenderFilter.push_back(name);
        } else if (argument == "--cpus") {
            cpus = next();
        } else if (argument == "--program") {
            program = next();
        } else if (argument == "--bare-window") {
            bareWindow = next();
        } else {
            std::cerr << "usage: " << argv[0]
                      << " [--rounds N] [--quick]"
                         " [--only bulk,trips,connections,requests,idle,pingpong,storm,dispatch,address,startup]"
                         " [--contender NAME-PART,...] [--cpus N,N|all] [--program PATH] [--bare-window PATH]"
                         " [--idle N] [--clients N,N,...] [--storm N]\n";
            return 2;
        }
    }
    const auto wanted = [&](const std::string& key) { return only.empty() || only.contains(key); };

    using bench::component::PumpMode;
    const double gigabytes = static_cast<double>(sizes.bulkBytes) / 1e9;
    bench::JobRunner runner(rounds, contenderFilter);
    std::cout << "Pondmark benchmarks: " << rounds << " rounds (the scale jobs " << scaleRounds
              << "); figures are medians ±half their range, ratios the median of each round's ratio; loopback only.\n";
    // Both ends of every connection of the scale jobs are descriptors of this process.
    const bench::DescriptorLimit descriptors = bench::RaiseDescriptorLimit();
    const std::uint64_t needed = 2 * static_cast<std::uint64_t>(scale.idleConnections) + 256;
    std::cout << "Descriptors: soft limit " << descriptors.soft << ", hard limit " << descriptors.hard
              << "; the idle job needs about " << needed
              << (descriptors.soft >= needed ? "" : ": too few, the idle job will fail (lower --idle)") << ".\n";

    if (wanted("bulk")) {
        // Where the scheduler puts the two busy ends decides a transfer's speed on this kind of
        // machine (two cores sharing a cache, or not) more than the code does: the job's own
        // threads run on two processors, the same two for every contender.
        const bench::ProcessorPin pin(cpus);
        std::cout << "\nBulk transfers: their threads on " << pin.Description() << ".";
        const auto perSecond = [](const bench::component::Timed& timed) {
            return static_cast<double>(timed.bytes) / 1e9 / timed.seconds;
        };
        runner.Run({ "bulk",
                 "Bulk transfer: " + Format(static_cast<double>(sizes.bulkBytes) / (1 << 20), 0) +
                     " MiB over one connection, client to server, every byte checked; threads: epoll 2, Qt 2, "
                     "component 2 and in thread mode the pooled worker of each send run; timer mode from its first send",
                 "GB/s", Better::Higher, 3,
                 { { "epoll", [&] { return gigabytes / bench::epollref::Bulk(sizes); } },
                   { "Qt", [&] { return gigabytes / bench::qtref::Bulk(sizes); } },
                   { "component, thread mode", [&] { return perSecond(bench::component::Bulk(sizes, PumpMode::Thread)); } },
                   { "component, timer mode", [&] { return perSecond(bench::component::Bulk(sizes, PumpMode::Timer)); } } },
                 { { "component, thread mode", "epoll", 0.95, true },
                   { "component, thread mode", "epoll", 1.3, false, false, Measure::Cpu },
                   { "component, thread mode", "Qt", 1.0, true, true },
                   { "component, timer mode", "epoll", 0.9, true } },
                 static_cast<double>(sizes.bulkBytes) / static_cast<double>(1ULL << 30), "CPU s/GiB" });
    }
    if (wanted("trips")) {
        const double trips = sizes.roundTrips;
        runner.Run({ "trips",
                 "Round trips: " + std::to_string(sizes.messageBytes) + "-byte messages echoed " +
                     std::to_string(sizes.roundTrips) + " times; threads: epoll 2, Qt 2, component 2 and the pooled "
                     "worker of each send run",
                 "µs per round trip", Better::Lower, 1,
                 { { "epoll", [&] { return bench::epollref::RoundTrips(sizes) * 1e6 / trips; } },
                   { "Qt", [&] { return bench::qtref::RoundTrips(sizes) * 1e6 / trips; } },
                   { "component, thread mode", [&] { return bench::component::RoundTrips(sizes, PumpMode::Thread) * 1e6 / trips; } } },
                 { { "component, thread mode", "epoll", 1.25, false }, { "component, thread mode", "Qt", 0.85, false } },
                 trips / 1e6, "CPU µs/trip (both ends)" });
    }
    if (wanted("connections")) {
        const double made = sizes.connections;
        runner.Run({ "connections",
                 std::to_string(sizes.connections) +
                     " connections one after another (connect, 1 byte, its echo, close), each handed to a new server "
                     "object; threads: epoll 2, Qt 2, component 2 and the pooled worker of each send run",
                 "connections/s", Better::Higher, 0,
                 { { "epoll", [&] { return made / bench::epollref::Connections(sizes); } },
                   { "Qt", [&] { return made / bench::qtref::Connections(sizes); } },
                   { "component, thread mode", [&] { return made / bench::component::Connections(sizes, PumpMode::Thread); } } },
                 { { "component, thread mode", "epoll", 0.8, true }, { "component, thread mode", "Qt", 1.2, true } } });
    }
    if (wanted("requests")) {
        const auto perRequest = [](double seconds, int requests) { return seconds * 1e3 / requests; };
        runner.Run({ "requests",
                 "Request and reply: a request in two 16-byte sends, its 1-byte reply, one after another (" +
                     std::to_string(sizes.requestReplies) + " with NoDelay, " + std::to_string(sizes.heldBackRequestReplies) +
                     " without: Nagle's algorithm holds each second send until the server acknowledges the first, which "
                     "it delays); threads: component 2 and the pooled worker of each send run",
                 "ms per request", Better::Lower, 3,
                 { { "component, NoDelay",
                     [&] { return perRequest(bench::component::RequestReplies(sizes.requestReplies, true), sizes.requestReplies); } },
                   { "component, without NoDelay",
                     [&] {
                         return perRequest(bench::component::RequestReplies(sizes.heldBackRequestReplies, false),
                                           sizes.heldBackRequestReplies);
                     } } },
                 { { "component, NoDelay", "component, without NoDelay", 0.05, false } } });
    }
    runner.SetRounds(scaleRounds);
    bench::scale::RunScaleJobs(runner, scale, wanted, cpus);
    runner.SetRounds(rounds);
    if (wanted("dispatch")) {
        runner.Run({ "dispatch", "Dispatch: one message sent to a window, on its own thread; threads: 1 each", "ns per message",
                 Better::Lower, 1,
                 { { "plain window procedure", [&] { return bench::dispatch::PlainProcedure(dispatchMessages); } },
                   { "router, 1 subscriber", [&] { return bench::dispatch::Router(dispatchMessages, 1); } },
                   { "router, 10 subscribers", [&] { return bench::dispatch::Router(dispatchMessages, 10); } } },
                 { { "router, 1 subscriber", "plain window procedure", 3.0, false } } });
    }
    if (wanted("address")) {
        {
            const runtime::Ref<clsWinSock> socket = runtime::MakeRef<clsWinSock>();
            std::cout << "\nThis computer's address: LocalIP " << runtime::ToAnsi(socket->LocalIP()) << ", bare calls "
                      << bench::BareLocalAddress() << "\n";
        }
        runner.Run({ "address", "The address: one read of LocalIP against the bare calls", "µs per read", Better::Lower, 1,
                 { { "bare calls", [&] { return bench::address::BareCalls(addressReads); } },
                   { "LocalIP", [&] { return bench::address::LocalIP(addressReads); } } },
                 { { "LocalIP", "bare calls", 2.0, false } } });
    }
    if (wanted("startup")) {
        try {
            bench::startup::PrivateDisplay display;
            // Once each first, so that both find the fonts and libraries in the page cache.
            (void)display.Measure(bareWindow);
            (void)display.Measure(program);
            // Each launch gives both figures; the memory figures are kept from the timed launches.
            std::map<std::string, std::vector<double>> peaks;
            const auto launch = [&](const std::string& name, const std::string& path) {
                const bench::startup::Launch measured = display.Measure(path);
                peaks[name].push_back(measured.peakMegabytes);
                return measured.milliseconds;
            };
            runner.Run({ "startup", "Start-up: from start to the window's first paint with the address, on a private Xvfb",
                     "ms", Better::Lower, 1,
                     { { "bare Qt window", [&] { return launch("bare Qt window", bareWindow); } },
                       { "pondmark", [&] { return launch("pondmark", program); } } },
                     { { "pondmark", "bare Qt window", 1.15, false } } });
            std::cout << "\n== Peak memory of those launches (MB resident, lower is better)\n";
            const Figure bare { peaks["bare Qt window"] };
            const Figure ours { peaks["pondmark"] };
            std::cout << "  bare Qt window              " << bench::FormatFigure(bare, 1) << "\n";
            std::cout << "  pondmark                    " << bench::FormatFigure(ours, 1) << "\n";
            if (!bare.Empty() && !ours.Empty()) {
                const double ratio = ours.Median() / bare.Median();
                std::cout << "  ratio pondmark / bare Qt window = " << Format(ratio, 2) << "   goal <= 1.15   "
                          << (ratio <= 1.15 ? "met" : "MISSED") << "\n";
                runner.NoteRatio("memory", "pondmark / bare Qt window", ratio, 1.15, false, ours.runs.size());
            }
        } catch (const std::exception& error) {
            std::cout << "\n== Start-up: not measured: " << error.what() << "\n";
        }
    }

    runner.PrintSummary();
    return 0;
}
