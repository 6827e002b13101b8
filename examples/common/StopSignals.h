#pragma once

// SIGINT and SIGTERM end an example's message loop cleanly, with exit code 0. The signals are
// blocked and read from a signalfd that the owner window's queue watches, so no work happens
// in a signal handler and the loop ends between two messages.

#include "platform/win32/FdWatch.h"
#include "platform/win32/Win32Types.h"

#include <memory>

namespace example {

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts later: call it
// first thing in main(), before anything starts a thread.
void BlockStopSignals();

class StopSignals {
public:
    // Watches the blocked signals from the queue of `window`'s thread.
    explicit StopSignals(win32::HWND window);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    int m_fd { -1 };
    std::unique_ptr<win32::FdWatch> m_watch;
};

}
