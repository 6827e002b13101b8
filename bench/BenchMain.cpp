// Pondmark's benchmarks: the socket component against plain epoll and against Qt's sockets,
// the message router against a plain window procedure, LocalIP against the bare system calls,
// and the program's start-up against a bare Qt window. Every figure is the median of several
// runs with its spread; the contenders of a job take turns within each round, so that the
// ratios compare runs made under the same conditions. Loopback only.
//
// Usage: pondmark_bench [--rounds N] [--quick] [--only bulk,trips,connections,requests,dispatch,address,startup]
//                       [--contender NAME-PART,...] [--cpus N,N|all] [--program PATH] [--bare-window PATH]
// --contender: parts of contenders' names, separated by commas without a space after them (the
// names themselves have ", " in them): --contender "component, thread mode,epoll".

#include "bench/AddressBench.h"
#include "bench/BareAddress.h"
#include "bench/ComponentJobs.h"
#include "bench/DispatchBench.h"
#include "bench/EpollReference.h"
#include "bench/Harness.h"
#include "bench/ProcessorPin.h"
#include "bench/QtReference.h"
#include "bench/StartupBench.h"
#include "bench/Stats.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/AnsiText.h"
#include "socket/clsWinSock.h"

#include <QCoreApplication>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench::Better;
using bench::Figure;

struct Contender {
    std::string name;
    std::function<double()> run;  // one run: the figure in the job's unit
};

// What a goal compares: the job's own figure, or the processor time that a run took.
enum class Measure { Figure, Cpu };

struct Goal {
    std::string contender;
    std::string reference;
    double limit;
    bool atLeast;  // the ratio contender/reference must be >= limit (else <= limit)
    bool strict { false };  // > or < rather than >= or <=
    Measure measure { Measure::Figure };
};

struct Job {
    std::string key;
    std::string title;
    std::string unit;
    Better better;
    int decimals;
    std::vector<Contender> contenders;
    std::vector<Goal> goals;
    // When not 0, the processor time of each run (every thread of the process, user and
    // system) is shown per this many units of work, named by cpuUnit.
    double cpuWork { 0.0 };
    std::string cpuUnit {};
};

struct Summary {
    std::string job;
    std::string comparison;
    double ratio;
    std::string goal;
    bool met;
    std::size_t rounds { 0 };  // the paired rounds behind the ratio
};

std::vector<Summary> g_summary;
// A goal is judged on the paired ratios of at least this many rounds.
constexpr std::size_t kRoundsForAGoal = 5;
// When not empty, only contenders whose name contains one of these run (for profiling).
std::vector<std::string> g_contenderFilter;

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

// Processor time of the whole process, every thread, user and system.
double ProcessCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool Selected(const std::string& name)
{
    if (g_contenderFilter.empty())
        return true;
    return std::any_of(g_contenderFilter.begin(), g_contenderFilter.end(),
                       [&](const std::string& part) { return name.find(part) != std::string::npos; });
}

std::string Format(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void RunJob(const Job& job, int rounds)
{
    std::cout << "\n== " << job.title << " (" << job.unit << ", "
              << (job.better == Better::Higher ? "higher" : "lower") << " is better)\n" << std::flush;
    std::map<std::string, Figure> figures;
    std::map<std::string, Figure> cpuFigures;
    // The figure of each contender in each round, for ratios of runs made side by side.
    std::map<Measure, std::map<std::string, std::map<int, double>>> byRound;
    std::map<std::string, std::string> failures;
    const std::size_t count = job.contenders.size();
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            // Each round starts with another contender, so none always runs first.
            const Contender& contender = job.contenders[(turn + static_cast<std::size_t>(round)) % count];
            if (failures.contains(contender.name) || !Selected(contender.name))
                continue;
            try {
                const double cpuBefore = ProcessCpuSeconds();
                const double figure = contender.run();
                const double cpu = (ProcessCpuSeconds() - cpuBefore) / (job.cpuWork != 0.0 ? job.cpuWork : 1.0);
                figures[contender.name].runs.push_back(figure);
                cpuFigures[contender.name].runs.push_back(cpu);
                byRound[Measure::Figure][contender.name][round] = figure;
                byRound[Measure::Cpu][contender.name][round] = cpu;
            } catch (const std::exception& error) {
                failures[contender.name] = error.what();
            }
        }
    }
    for (const Contender& contender : job.contenders) {
        std::cout << "  " << contender.name;
        for (std::size_t pad = contender.name.size(); pad < 28; ++pad)
            std::cout << ' ';
        if (const auto failed = failures.find(contender.name); failed != failures.end()) {
            std::cout << "FAILED: " << failed->second << "\n";
            continue;
        }
        const Figure& figure = figures[contender.name];
        std::cout << bench::FormatFigure(figure, job.decimals);
        if (job.cpuWork != 0.0)
            std::cout << "   " << bench::FormatFigure(cpuFigures[contender.name], 2) << ' ' << job.cpuUnit;
        std::cout << "   runs:";
        for (double run : figure.runs)
            std::cout << ' ' << Format(run, job.decimals);
        std::cout << "\n";
    }
    // Contender over reference, in the job's own unit: the median of the ratios of the two
    // runs of each round, which were made side by side under the same load.
    for (const Goal& goal : job.goals) {
        Figure paired;
        auto& sideBySide = byRound[goal.measure];
        for (const auto& [round, value] : sideBySide[goal.contender]) {
            const auto other = sideBySide[goal.reference].find(round);
            if (other != sideBySide[goal.reference].end() && other->second != 0.0)
                paired.runs.push_back(value / other->second);
        }
        const std::string comparison =
            goal.contender + " / " + goal.reference + (goal.measure == Measure::Cpu ? ", " + job.cpuUnit : "");
        if (paired.Empty()) {
            g_summary.push_back({ job.key, comparison, 0.0, "-", false });
            continue;
        }
        const double ratio = paired.Median();
        const bool met = goal.atLeast ? (goal.strict ? ratio > goal.limit : ratio >= goal.limit)
                                      : (goal.strict ? ratio < goal.limit : ratio <= goal.limit);
        const std::string sign = goal.atLeast ? (goal.strict ? ">" : ">=") : (goal.strict ? "<" : "<=");
        std::cout << "  ratio " << comparison << " = " << Format(ratio, 2) << " (" << paired.runs.size()
                  << " rounds)   goal " << sign << ' ' << Format(goal.limit, 2) << "   " << (met ? "met" : "MISSED") << "\n";
        g_summary.push_back({ job.key, comparison, ratio, sign + " " + Format(goal.limit, 2), met, paired.runs.size() });
    }
}

std::string SiblingOf(const std::string& relative)
{
    // This program lives in <build>/bench/; the others are built next to it.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / relative).string();
}

}

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    // A peer that goes at the wrong moment must not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);

    int rounds = 7;
    bench::JobSizes sizes;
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
        } else if (argument == "--quick") {
            sizes.bulkBytes = 64ULL << 20;
            sizes.roundTrips = 1000;
            sizes.connections = 300;
            sizes.requestReplies = 500;
            sizes.heldBackRequestReplies = 10;
            dispatchMessages = 20000;
            addressReads = 50;
            rounds = 3;
        } else if (argument == "--only") {
            std::stringstream list(next());
            for (std::string key; std::getline(list, key, ',');)
                only.insert(key);
        } else if (argument == "--contender") {
            for (const auto& name : SplitNames(next()))
                g_contenderFilter.push_back(name);
        } else if (argument == "--cpus") {
            cpus = next();
        } else if (argument == "--program") {
            program = next();
        } else if (argument == "--bare-window") {
            bareWindow = next();
        } else {
            std::cerr << "usage: " << argv[0]
                      << " [--rounds N] [--quick] [--only bulk,trips,connections,requests,dispatch,address,startup]"
                         " [--contender NAME-PART,...] [--cpus N,N|all] [--program PATH] [--bare-window PATH]\n";
            return 2;
        }
    }
    const auto wanted = [&](const std::string& key) { return only.empty() || only.contains(key); };

    using bench::component::PumpMode;
    const double gigabytes = static_cast<double>(sizes.bulkBytes) / 1e9;
    std::cout << "Pondmark benchmarks: " << rounds
              << " rounds; figures are medians ±half their range, ratios the median of each round's ratio; loopback only.\n";

    if (wanted("bulk")) {
        // Where the scheduler puts the two busy ends decides a transfer's speed on this kind of
        // machine (two cores sharing a cache, or not) more than the code does: the job's own
        // threads run on two processors, the same two for every contender.
        const bench::ProcessorPin pin(cpus);
        std::cout << "\nBulk transfers: their threads on " << pin.Description() << ".";
        const auto perSecond = [](const bench::component::Timed& timed) {
            return static_cast<double>(timed.bytes) / 1e9 / timed.seconds;
        };
        RunJob({ "bulk",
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
                 static_cast<double>(sizes.bulkBytes) / static_cast<double>(1ULL << 30), "CPU s/GiB" },
               rounds);
    }
    if (wanted("trips")) {
        const double trips = sizes.roundTrips;
        RunJob({ "trips",
                 "Round trips: " + std::to_string(sizes.messageBytes) + "-byte messages echoed " +
                     std::to_string(sizes.roundTrips) + " times; threads: epoll 2, Qt 2, component 2 and the pooled "
                     "worker of each send run",
                 "µs per round trip", Better::Lower, 1,
                 { { "epoll", [&] { return bench::epollref::RoundTrips(sizes) * 1e6 / trips; } },
                   { "Qt", [&] { return bench::qtref::RoundTrips(sizes) * 1e6 / trips; } },
                   { "component, thread mode", [&] { return bench::component::RoundTrips(sizes, PumpMode::Thread) * 1e6 / trips; } } },
                 { { "component, thread mode", "epoll", 1.25, false }, { "component, thread mode", "Qt", 0.85, false } } },
               rounds);
    }
    if (wanted("connections")) {
        const double made = sizes.connections;
        RunJob({ "connections",
                 std::to_string(sizes.connections) +
                     " connections one after another (connect, 1 byte, its echo, close), each handed to a new server "
                     "object; threads: epoll 2, Qt 2, component 2 and the pooled worker of each send run",
                 "connections/s", Better::Higher, 0,
                 { { "epoll", [&] { return made / bench::epollref::Connections(sizes); } },
                   { "Qt", [&] { return made / bench::qtref::Connections(sizes); } },
                   { "component, thread mode", [&] { return made / bench::component::Connections(sizes, PumpMode::Thread); } } },
                 { { "component, thread mode", "epoll", 0.8, true }, { "component, thread mode", "Qt", 1.2, true } } },
               rounds);
    }
    if (wanted("requests")) {
        const auto perRequest = [](double seconds, int requests) { return seconds * 1e3 / requests; };
        RunJob({ "requests",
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
                 { { "component, NoDelay", "component, without NoDelay", 0.05, false } } },
               rounds);
    }
    if (wanted("dispatch")) {
        RunJob({ "dispatch", "Dispatch: one message sent to a window, on its own thread; threads: 1 each", "ns per message",
                 Better::Lower, 1,
                 { { "plain window procedure", [&] { return bench::dispatch::PlainProcedure(dispatchMessages); } },
                   { "router, 1 subscriber", [&] { return bench::dispatch::Router(dispatchMessages, 1); } },
                   { "router, 10 subscribers", [&] { return bench::dispatch::Router(dispatchMessages, 10); } } },
                 { { "router, 1 subscriber", "plain window procedure", 3.0, false } } },
               rounds);
    }
    if (wanted("address")) {
        {
            const runtime::Ref<clsWinSock> socket = runtime::MakeRef<clsWinSock>();
            std::cout << "\nThis computer's address: LocalIP " << runtime::ToAnsi(socket->LocalIP()) << ", bare calls "
                      << bench::BareLocalAddress() << "\n";
        }
        RunJob({ "address", "The address: one read of LocalIP against the bare calls", "µs per read", Better::Lower, 1,
                 { { "bare calls", [&] { return bench::address::BareCalls(addressReads); } },
                   { "LocalIP", [&] { return bench::address::LocalIP(addressReads); } } },
                 { { "LocalIP", "bare calls", 2.0, false } } },
               rounds);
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
            RunJob({ "startup", "Start-up: from start to the window's first paint with the address, on a private Xvfb",
                     "ms", Better::Lower, 1,
                     { { "bare Qt window", [&] { return launch("bare Qt window", bareWindow); } },
                       { "pondmark", [&] { return launch("pondmark", program); } } },
                     { { "pondmark", "bare Qt window", 1.15, false } } },
                   rounds);
            std::cout << "\n== Peak memory of those launches (MB resident, lower is better)\n";
            const Figure bare { peaks["bare Qt window"] };
            const Figure ours { peaks["pondmark"] };
            std::cout << "  bare Qt window              " << bench::FormatFigure(bare, 1) << "\n";
            std::cout << "  pondmark                    " << bench::FormatFigure(ours, 1) << "\n";
            if (!bare.Empty() && !ours.Empty()) {
                const double ratio = ours.Median() / bare.Median();
                std::cout << "  ratio pondmark / bare Qt window = " << Format(ratio, 2) << "   goal <= 1.15   "
                          << (ratio <= 1.15 ? "met" : "MISSED") << "\n";
                g_summary.push_back({ "memory", "pondmark / bare Qt window", ratio, "<= 1.15", ratio <= 1.15, ours.runs.size() });
            }
        } catch (const std::exception& error) {
            std::cout << "\n== Start-up: not measured: " << error.what() << "\n";
        }
    }

    std::cout << "\n== Summary: ratios (contender / reference in each job's unit, the median of the ratios of the runs "
                 "made side by side in each round)\n";
    for (const auto& row : g_summary) {
        std::string line = "  " + row.job;
        line.resize(15, ' ');
        line += row.comparison;
        line.resize(75, ' ');
        std::cout << line << Format(row.ratio, 2) << "   goal " << row.goal << "   " << (row.met ? "met" : "MISSED");
        if (row.rounds > 0 && row.rounds < kRoundsForAGoal)
            std::cout << "   (" << row.rounds << " rounds: too few to judge)";
        std::cout << "\n";
    }
    return 0;
}
