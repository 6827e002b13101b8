#pragma once

// The processors of a job whose figures depend on where the scheduler puts its busy threads
// (the bulk transfers: two cores sharing a cache or not decide a transfer's speed more than the
// code does). Only the job's own threads are pinned: each calls PinToTheJobsProcessors as it
// starts (the job's threads, and the component's pooled worker from its events), and when the
// pin ends every thread that still has its processors gets the process's own back, so that a
// pooled worker that served the job does not confine the jobs after it.
//
// A pin may set its first processor aside for a load generator (PinToTheClientsProcessor): the
// client then never shares a processor with the server it drives, and the server's threads run
// on the pin's other processors.

#include <sched.h>

#include <string>

namespace pondmark {

namespace bench {

class ProcessorPin {
public:
    enum class Layout {
        Shared,       // every thread of the job on the same processors; two by default
        ClientApart,  // one processor for the client, the others for the rest; three by default
    };

    // `request`: "N,N" for those processors, "all" for no pin, empty for the last processors
    // that the process may use, as many as the layout takes by default.
    // One pin holds at a time; it is made and ended on the main thread.
    explicit ProcessorPin(const std::string& request, Layout layout = Layout::Shared);
    ~ProcessorPin();
    ProcessorPin(const ProcessorPin&) = delete;
    ProcessorPin& operator=(const ProcessorPin&) = delete;

    [[nodiscard]] std::string Description() const;

private:
    void ReleaseEveryThread() const noexcept;

    cpu_set_t m_original {};
    cpu_set_t m_pinned {};  // the job's threads', the client's processor left out
    cpu_set_t m_client {};  // empty unless the layout sets one aside
    bool m_active { false };
};

// Pins the calling thread to the processors of the pin that holds now, once per pin; nothing
// while none holds.
void PinToTheJobsProcessors() noexcept;

// Pins the calling thread to the processor that the pin holding now sets aside for the client;
// without one, to the job's processors.
void PinToTheClientsProcessor() noexcept;

}

}  // namespace pondmark
