/*
 * Runs the calling thread's message queue until a condition holds, sleeping in poll between
 * rounds. Each round dispatches messages, checks the deadline, then waits on both the queue's
 * descriptor and an eventfd that Wake writes to. That eventfd is shared by the whole process.
 */
#include "tests/support/QueuePump.h"

#include "platform/win32/MessageQueue.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>

namespace pondmark {

namespace testsupport {

namespace {

int WakeFd()
{
    // Non-blocking, because the read after poll also runs when only a message arrived.
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// Dispatches what is queued until `done` holds or the queue is empty.
[[nodiscard]] bool DispatchPendingUntil(const std::function<bool()>& done)
{
    win32::MSG msg;
    while (!done()) {
        if (!win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE))
            return false;
        (void)win32::DispatchMessage(&msg);
    }
    return true;
}

}

void Wake()
{
    (void)eventfd_write(WakeFd(), 1);
}

std::size_t PumpPending()
{
    std::size_t dispatched = 0;
    win32::MSG msg;
    while (win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE)) {
        (void)win32::DispatchMessage(&msg);
        ++dispatched;
    }
    return dispatched;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (DispatchPendingUntil(done))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = { { win32::GetMessageQueueFd(), POLLIN, 0 }, { WakeFd(), POLLIN, 0 } };
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
        // Clears the counter, or the next poll would return at once. A Wake after this read ends
        // that poll, and an earlier one is followed by a fresh check.
        eventfd_t ignored = 0;
        (void)eventfd_read(WakeFd(), &ignored);
    }
}

}

}  // namespace pondmark
