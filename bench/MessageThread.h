#pragma once

// A thread that owns a window and runs its message loop, as a program built on the socket
// component runs: the component's notifications, its pump timer and its events all reach it
// through this thread's queue. Jobs are handed over as messages.

#include "bench/Harness.h"
#include "platform/win32/Win32Types.h"

#include <functional>
#include <optional>
#include <string>

namespace pondmark {

namespace bench {

class MessageThread {
public:
    MessageThread();
    // Ends the loop and the thread. Whatever the jobs made must have gone already (RunAndWait a
    // clean-up job first): the window goes with the thread.
    ~MessageThread();
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    [[nodiscard]] win32::HWND Window() const noexcept { return m_window; }
    // Runs `job` on the thread, from its message loop. A failure of the job is kept and thrown
    // by the next RunAndWait, or by Join.
    void Run(std::function<void()> job);
    // Runs `job` there and waits for it.
    void RunAndWait(std::function<void()> job);

private:
    void Loop();

    win32::HWND m_window { 0 };
    Signal m_ready;
    std::optional<JobThread> m_thread;
};

}

}  // namespace pondmark
