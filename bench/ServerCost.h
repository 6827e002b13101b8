#pragma once

// What the rest of this process spends while the calling thread watches it: the load client of
// the scale jobs measures the server it drives, whose threads are the process's other threads
// (and the main thread, which only waits for the job). Processor time (user and system) and
// context switches come from the kernel's accounting of the whole process less the calling
// thread's own; system calls are counted at the kernel's raw_syscalls:sys_enter tracepoint, one
// counter per thread, where perf_event_open allows it (root, or a low perf_event_paranoid).
//
// Threads that start after the meter do are not counted in the system calls (their time and
// switches are): the scale jobs start one once the server is warm, its threads made.

#include "platform/posix/UniqueFd.h"

#include <optional>
#include <vector>

namespace pondmark {

namespace bench {

struct ServerCost {
    double cpuSeconds { 0.0 };
    double contextSwitches { 0.0 };
    std::optional<double> systemCalls;  // not counted: the kernel would not let us
};

class ServerCostMeter {
public:
    // Starts counting, leaving out the calling thread.
    ServerCostMeter();
    ServerCostMeter(const ServerCostMeter&) = delete;
    ServerCostMeter& operator=(const ServerCostMeter&) = delete;

    // Since the meter started; on the thread that started it.
    [[nodiscard]] ServerCost Read() const;

    // Whether system calls can be counted here at all.
    [[nodiscard]] static bool CountsSystemCalls();

private:
    struct Snapshot {
        double processCpu { 0.0 };
        double ownCpu { 0.0 };
        long processSwitches { 0 };
        long ownSwitches { 0 };
    };
    enum class Edge { Start, End };
    [[nodiscard]] static Snapshot Take(Edge edge);

    Snapshot m_start;
    std::vector<posix::UniqueFd> m_syscallCounters;  // one per other thread
    bool m_countingSyscalls { false };
};

}

}  // namespace pondmark
