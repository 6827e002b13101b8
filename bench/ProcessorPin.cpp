#include "bench/ProcessorPin.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace bench {

namespace {

// The processors of the pin that holds, published by its generation (0: none holds). A
// pooled worker may still call in after the pin has ended: it then finds none.
cpu_set_t g_pinnedSet {};
std::atomic<unsigned> g_holding { 0 };
unsigned g_generations = 0;
// The pin that the calling thread took last: a pooled thread keeps it from job to job.
thread_local unsigned t_pinnedFor = 0;

}

ProcessorPin::ProcessorPin(const std::string& request)
{
    if (::sched_getaffinity(0, sizeof m_original, &m_original) != 0 || request == "all")
        return;
    CPU_ZERO(&m_pinned);
    if (request.empty()) {
        int taken = 0;
        for (std::size_t cpu = CPU_SETSIZE; cpu-- > 0 && taken < 2;) {
            if (CPU_ISSET(cpu, &m_original)) {
                CPU_SET(cpu, &m_pinned);
                ++taken;
            }
        }
    } else {
        std::stringstream list(request);
        for (std::string cpu; std::getline(list, cpu, ',');)
            CPU_SET(static_cast<std::size_t>(std::max(0, std::atoi(cpu.c_str()))), &m_pinned);
    }
    if (CPU_COUNT(&m_pinned) == 0)
        return;
    m_active = true;
    g_pinnedSet = m_pinned;
    g_holding.store(++g_generations, std::memory_order_release);
}

ProcessorPin::~ProcessorPin()
{
    if (!m_active)
        return;
    g_holding.store(0, std::memory_order_release);
    ReleaseEveryThread();
}

std::string ProcessorPin::Description() const
{
    if (!m_active)
        return "any processor";
    std::string text = "processors";
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &m_pinned))
            text.append(1, ' ').append(std::to_string(cpu));
    return text;
}

void ProcessorPin::ReleaseEveryThread() const noexcept
{
    // Threads made by a pinned thread inherit its processors without calling in, so every
    // thread of the process is looked at, not only those that were pinned here.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const auto id = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
        cpu_set_t current;
        if (id <= 0 || ::sched_getaffinity(id, sizeof current, &current) != 0)
            continue;
        if (CPU_EQUAL(&current, &m_pinned))
            (void)::sched_setaffinity(id, sizeof m_original, &m_original);
    }
}

void PinToTheJobsProcessors() noexcept
{
    const unsigned holding = g_holding.load(std::memory_order_acquire);
    if (holding == 0 || t_pinnedFor == holding)
        return;
    if (::sched_setaffinity(0, sizeof g_pinnedSet, &g_pinnedSet) == 0)
        t_pinnedFor = holding;
}

}
