#pragma once

// Standard input, read from the message loop without ever blocking it. The owner window's
// queue watches descriptor 0 and posts `readyMessage` once input can be read, then waits to be
// armed again; so reading goes at the pace of the one who reads, and nothing is read ahead.
// A regular file (which epoll cannot watch, and which never blocks) is simply read in turn:
// arming it posts the message at once.
//
// Threads: construct, arm and destroy on the window's thread.

#include "examples/common/ExampleWindow.h"
// The watch of the platform: posix/ or windows/, as the build chooses.
#include "StreamWatch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <sys/types.h>

namespace pondmark {

namespace example {

class StandardInput {
public:
    StandardInput(const ExampleWindow& window, win32::UINT readyMessage);
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

    // Asks for one `readyMessage` as soon as input (or its end) can be read.
    void Arm();
    // One read of at most buffer.size() bytes: the count read, 0 at the end of the input, -1 on
    // an error (errno says which). Does not block after `readyMessage`.
    [[nodiscard]] static ssize_t Read(std::span<std::uint8_t> buffer);

private:
    const ExampleWindow& m_window;
    const win32::UINT m_readyMessage;
    std::unique_ptr<StreamWatch> m_watch;  // null when descriptor 0 cannot be watched
};

}

}  // namespace pondmark
