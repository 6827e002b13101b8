#include "bench/ProcessorPin.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

namespace pondmark {

namespace bench {

namespace {

// The processors of the pin that holds, published by its generation (0: none holds). A
// pooled worker may still call in after the pin has ended: it then finds none.
cpu_set_t g_pinnedSet {};
cpu_set_t g_clientSet {};
bool g_clientApart = false;
std::atomic<unsigned> g_holding { 0 };
unsigned g_generations = 0;
// The pin that the calling thread took last: a pooled thread keeps it from job to job.
thread_local unsigned t_pinnedFor = 0;

std::string Processors(const cpu_set_t& set)
{
    std::string text;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            text.append(text.empty() ? "" : " ").append(std::to_string(cpu));
    return text;
}

}

ProcessorPin::ProcessorPin(const std::string& request, Layout layout)
{
    if (::sched_getaffinity(0, sizeof m_original, &m_original) != 0 || request == "all")
        return;
    // The processors in the order they are handed out: the client's first.
    std::vector<std::size_t> chosen;
    if (request.empty()) {
        const std::size_t wanted = layout == Layout::ClientApart ? 3 : 2;
        for (std::size_t cpu = CPU_SETSIZE; cpu-- > 0 && chosen.size() < wanted;)
            if (CPU_ISSET(cpu, &m_original))
                chosen.push_back(cpu);
        std::reverse(chosen.begin(), chosen.end());
    } else {
        std::stringstream list(request);
        for (std::string cpu; std::getline(list, cpu, ',');)
            chosen.push_back(static_cast<std::size_t>(std::max(0, std::atoi(cpu.c_str()))));
    }
    // A client apart needs a processor of its own and at least one for the rest.
    const bool apart = layout == Layout::ClientApart && chosen.size() >= 2;
    CPU_ZERO(&m_pinned);
    CPU_ZERO(&m_client);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (apart && i == 0)
            CPU_SET(chosen[i], &m_client);
        else
            CPU_SET(chosen[i], &m_pinned);
    }
    if (CPU_COUNT(&m_pinned) == 0)
        return;
    m_active = true;
    g_pinnedSet = m_pinned;
    g_clientSet = m_client;
    g_clientApart = apart;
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
    if (CPU_COUNT(&m_client) == 0)
        return "processors " + Processors(m_pinned);
    return "processor " + Processors(m_client) + " (the client) and " + Processors(m_pinned) + " (the rest)";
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
        if (CPU_EQUAL(&current, &m_pinned) || (CPU_COUNT(&m_client) > 0 && CPU_EQUAL(&current, &m_client)))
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

void PinToTheClientsProcessor() noexcept
{
    const unsigned holding = g_holding.load(std::memory_order_acquire);
    if (holding == 0)
        return;
    if (!g_clientApart) {
        PinToTheJobsProcessors();
        return;
    }
    // Marked as pinned for this pin: a later PinToTheJobsProcessors leaves the client where it is.
    if (::sched_setaffinity(0, sizeof g_clientSet, &g_clientSet) == 0)
        t_pinnedFor = holding;
}

}

}  // namespace pondmark
