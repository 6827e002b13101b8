#include "bench/ServerCost.h"

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace pondmark {

namespace bench {

namespace {

double Seconds(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long Switches(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// The tracepoint's number, from tracefs wherever it is mounted; empty when it cannot be read.
std::optional<std::uint64_t> SysEnterTracepoint()
{
    for (const char* path : { "/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                              "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id" }) {
        std::ifstream file(path);
        std::uint64_t id = 0;
        if (file >> id)
            return id;
    }
    return std::nullopt;
}

// A counter of one thread's system calls, from now on; invalid when the kernel refuses it (no
// permission) or the thread has gone.
posix::UniqueFd CountSystemCalls(std::uint64_t tracepoint, pid_t thread)
{
    perf_event_attr attributes {};
    attributes.type = PERF_TYPE_TRACEPOINT;
    attributes.size = sizeof attributes;
    attributes.config = tracepoint;
    return posix::UniqueFd(static_cast<int>(
        ::syscall(SYS_perf_event_open, &attributes, thread, -1, -1, static_cast<unsigned long>(PERF_FLAG_FD_CLOEXEC))));
}

std::uint64_t ReadCounter(const posix::UniqueFd& counter)
{
    std::uint64_t value = 0;
    if (::read(counter.Get(), &value, sizeof value) != static_cast<ssize_t>(sizeof value))
        return 0;
    return value;
}

}

bool ServerCostMeter::CountsSystemCalls()
{
    static const bool counts = [] {
        const auto tracepoint = SysEnterTracepoint();
        return tracepoint && CountSystemCalls(*tracepoint, 0).Valid();
    }();
    return counts;
}

ServerCostMeter::ServerCostMeter()
{
    if (CountsSystemCalls()) {
        const std::uint64_t tracepoint = *SysEnterTracepoint();
        const auto self = static_cast<pid_t>(::gettid());
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
            const auto thread = static_cast<pid_t>(std::stol(entry.path().filename().string()));
            if (thread == self)
                continue;
            // A thread that has just ended has nothing more to count.
            if (auto counter = CountSystemCalls(tracepoint, thread); counter.Valid())
                m_syscallCounters.push_back(std::move(counter));
        }
        m_countingSyscalls = !error;
    }
    m_start = Take(Edge::Start);
}

ServerCostMeter::Snapshot ServerCostMeter::Take(Edge edge)
{
    // The calling thread's own figures are read inside the process's, so that what it spends
    // on the readings themselves is never taken off the others (which could leave less than
    // nothing over a quiet second): at worst those few system calls count as the server's.
    Snapshot now;
    if (edge == Edge::Start) {
        now.processCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        now.processSwitches = Switches(RUSAGE_SELF);
    }
    now.ownSwitches = Switches(RUSAGE_THREAD);
    now.ownCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
    if (edge == Edge::End) {
        now.processSwitches = Switches(RUSAGE_SELF);
        now.processCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    }
    return now;
}

ServerCost ServerCostMeter::Read() const
{
    const Snapshot end = Take(Edge::End);
    ServerCost cost;
    cost.cpuSeconds = (end.processCpu - m_start.processCpu) - (end.ownCpu - m_start.ownCpu);
    cost.contextSwitches =
        static_cast<double>((end.processSwitches - m_start.processSwitches) - (end.ownSwitches - m_start.ownSwitches));
    if (m_countingSyscalls) {
        std::uint64_t calls = 0;
        for (const auto& counter : m_syscallCounters)
            calls += ReadCounter(counter);
        cost.systemCalls = static_cast<double>(calls);
    }
    return cost;
}

}

}  // namespace pondmark
