#pragma once

// Standard output, written from the message loop without ever blocking it, so that a reader
// who has paused cannot hold the loop (and with it SIGINT and SIGTERM) in a write. What the
// descriptor cannot take at once waits here, and goes as soon as the owner window's queue sees
// room; the program keeps what waits bounded by asking Room() before it hands on more.
//
// Not blocking must not change the descriptor for anyone else who shares it (the shell's
// terminal, the other end of a pipeline): NonBlockingWriter says how, also where /proc is not
// mounted. Descriptors that epoll refuses (regular files, /dev/null) never keep a writer
// waiting and are written as they are.
//
// Threads: construct, use and destroy on the window's thread.

#include "examples/common/ExampleWindow.h"
// The writer and the watch of the platform: posix/ or windows/, as the build chooses.
#include "NonBlockingWriter.h"
#include "StreamWatch.h"


#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pondmark {

namespace example {

class StandardOutput {
public:
    // `roomMessage` is posted to `window` whenever what waited has all been written.
    StandardOutput(const ExampleWindow& window, win32::UINT roomMessage);
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // Writes what the descriptor takes now and keeps the rest, in order. False on a failure of
    // the descriptor (errno says which); what waited is then dropped.
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);
    // How many more bytes may be handed to Write before the limit of what may wait.
    [[nodiscard]] std::size_t Room() const noexcept { return m_waiting.size() >= kLimit ? 0 : kLimit - m_waiting.size(); }
    // Nothing waits, here or in the writer (Windows' writer thread).
    [[nodiscard]] bool Idle() const noexcept { return m_waiting.empty() && m_writer.Drained(); }
    // Goes on writing what waits; called by the watch, and by the program on roomMessage's
    // behalf. False on a failure, as Write.
    [[nodiscard]] bool Flush();

    static constexpr std::size_t kLimit = 1 << 20;

private:
    [[nodiscard]] ssize_t WriteSome(std::span<const std::uint8_t> bytes) const;
    void WaitUnwatched() const;

    const ExampleWindow& m_window;
    const win32::UINT m_roomMessage;
    NonBlockingWriter m_writer { 1 };
    std::unique_ptr<StreamWatch> m_watch;  // null when the descriptor cannot be watched
    std::vector<std::uint8_t> m_waiting;
    std::size_t m_waitingFrom { 0 };  // bytes at the front of m_waiting already written
    bool m_failed { false };
};

}

}  // namespace pondmark
