#pragma once

// Standard error as the example programs write it: never waiting, so that a reader who has
// paused (a pager, a terminal after Ctrl-S, a stalled logger) cannot hold the window's thread or
// a send worker in a write, nor with them the connections they serve.
//
// A line goes at once when standard error takes it. What it cannot take waits, in order, in a
// small queue (kMostWaiting bytes); lines beyond that are dropped and counted, and once the
// queue has drained the count follows as a line of its own, "NAME: N more error lines dropped".
// The owner window's queue sees when standard error has room again (see Watch); each later line
// tries first too. Each line is written in one piece, under one lock, so that lines from the
// send worker and the window's thread never interleave.
//
// Threads: Write from any thread; the rest on the window's thread.

// The writer and the watch of the platform: posix/ or windows/, as the build chooses.
#include "NonBlockingWriter.h"
#include "StreamWatch.h"

#include "platform/win32/Win32Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pondmark {

namespace example {

class StandardError {
public:
    static constexpr std::size_t kMostWaiting = 4096;

    // The process's standard error. Made on first use: call it once early in main, after the
    // standard descriptors are open and before any thread starts.
    [[nodiscard]] static StandardError& Get();

    // The program's name, for the count of dropped lines.
    void ProgramName(std::string_view name);
    // One or more whole lines, each ending in "\n". Never waits, never throws (a line that
    // finds no memory is dropped and counted).
    void Write(std::string_view lines) noexcept;
    // Waits until what waits has been written, or `stopFd` is readable (false then); true at
    // once when nothing waits. For a program that is about to end.
    [[nodiscard]] bool WaitUntilWritten(int stopFd);

    // While it lives, the queue of `window`'s thread writes what waits as soon as standard
    // error has room.
    class Watch {
    public:
        explicit Watch(win32::HWND window);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
    };

private:
    StandardError();
    // Writes what waits, then the count of dropped lines, as far as standard error takes them.
    void FlushLocked();
    void ArmLocked();
    void OnRoom();

    std::mutex m_mutex;
    NonBlockingWriter m_writer;
    std::string m_program { "error" };
    std::string m_waiting;            // whole lines; the first may be written in part
    std::size_t m_waitingFrom { 0 };  // bytes at the front of m_waiting already written
    std::uint64_t m_dropped { 0 };    // lines dropped since the last count was queued
    bool m_failed { false };          // standard error failed: there is nowhere to report to
    std::unique_ptr<StreamWatch> m_watch;
};

}

}  // namespace pondmark
