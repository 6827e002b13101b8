#pragma once

// How the owner window's thread learns that a standard stream is ready again, on Windows,
// with the names of posix/StreamWatch.h. Windows cannot wait for a pipe or a console to become
// readable or writable, so each stream has a thread of its own that does the waiting (the
// writer of NonBlockingWriter, the reader of StandardInput, the console's control handler);
// that thread calls Notify, and a watch that is armed for the event has its callback run on the
// window's thread, through a message to the window (DispatchStreamMessage). As with epoll, a
// watch armed while its stream is ready already is told at once, and kStreamOnce disarms it
// after one report.
//
// Threads: Create, SetEvents and destroy on the window's thread, where the callback runs; a
// stream's state and Notify on any thread.

#include "platform/win32/Win32Types.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pondmark {

namespace example {

inline constexpr std::uint32_t kStreamReadable = 0x1;
inline constexpr std::uint32_t kStreamWritable = 0x4;
inline constexpr std::uint32_t kStreamOnce = 0x40000000;

class StreamWatch {
public:
    using Callback = std::function<void(std::uint32_t events)>;

    // Watches the stream that `stream` names (a standard descriptor, or a number that a stream
    // of the program chose); null when no such stream can be watched (a file on a disk, which
    // never keeps anyone waiting, has none).
    [[nodiscard]] static std::unique_ptr<StreamWatch> Create(win32::HWND window, int stream, std::uint32_t events,
                                                             Callback callback);
    ~StreamWatch();
    StreamWatch(const StreamWatch&) = delete;
    StreamWatch& operator=(const StreamWatch&) = delete;

    void SetEvents(std::uint32_t events);

    // For a stream's own code, on any thread. What the stream is ready for now.
    using Probe = std::function<std::uint32_t()>;
    // Makes `stream` watchable; `probe` tells what it is ready for when a watch is armed.
    static void AddStream(int stream, Probe probe);
    // The stream has become ready for `events`.
    static void Notify(int stream, std::uint32_t events) noexcept;

private:
    StreamWatch(win32::HWND window, int stream, Callback callback);

    const win32::HWND m_window;
    const int m_stream;
    Callback m_callback;
    std::uint64_t m_id { 0 };
};

// For the window's procedure: runs the callback that `message` carries; false for a message
// that is not a watch's.
[[nodiscard]] bool DispatchStreamMessage(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);

}

}  // namespace pondmark
