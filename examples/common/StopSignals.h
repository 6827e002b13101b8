#pragma once

// SIGINT and SIGTERM end an example's message loop cleanly, between two messages, with the exit
// code the program chose: 0 (a server stopped on request), or 128 plus the signal's number (130
// and 143, what a shell reports for a tool that the signal ended, as nc's users know it). The
// signals are blocked and read from a signalfd that the owner window's queue watches, so no work
// happens in a signal handler; the program closes its connections as it returns from main.

// The watch of the platform: posix/ or windows/, as the build chooses.
#include "StreamWatch.h"
#include "platform/win32/Win32Types.h"

#include <memory>

namespace pondmark {

namespace example {

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts later: call it
// first thing in main(), before anything starts a thread.
void BlockStopSignals();

enum class StopStatus { Zero, FromSignal };

class StopSignals {
public:
    // Watches the blocked signals from the queue of `window`'s thread.
    StopSignals(win32::HWND window, StopStatus status);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The status to end the program with, after its message loop ended with `status` and its
    // connections have been closed. Error lines that still wait for standard error to take them
    // (a reader who paused) are waited for first, as a program that writes its last words does,
    // but a stop signal ends the wait, and the program, with the signal's status (with
    // StopStatus::Zero, with `status`: a failure stays one); a loop that a signal ended does
    // not wait at all.
    [[nodiscard]] int Finish(int status) const;

private:
    [[nodiscard]] int StatusFor(int signal) const noexcept;

    const StopStatus m_status;
    int m_fd { -1 };
    bool m_stopped { false };  // a signal ended the loop; the window's thread only
    std::unique_ptr<StreamWatch> m_watch;
};

}

}  // namespace pondmark
