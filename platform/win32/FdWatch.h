#pragma once

// A file descriptor watched from the message queue of the thread that owns a window, so that
// its readiness is seen on the very thread that handles it, with no thread of its own in
// between. The Winsock layer turns a socket's readiness into posted notifications this way; a
// program's message loop may watch other descriptors too (standard input, a signalfd).

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pondmark {

namespace win32 {

class PONDMARK_EXPORT FdWatch {
public:
    // Called on the owner window's thread, from inside GetMessage or PeekMessage, whenever the
    // descriptor is ready for one of the watched events (EPOLLIN, EPOLLOUT, ..., level-
    // triggered); `events` holds what is ready (EPOLLERR and EPOLLHUP included). The callback
    // normally posts a message and narrows the watched events with SetEvents. What it posts to
    // its own thread is taken by the GetMessage or PeekMessage that ran it, and shows on
    // GetMessageQueueFd only once the callback has returned: a callback must not wait, in a
    // message loop of its own, for what it has posted itself. With EPOLLONESHOT among the
    // events, one report disarms the watch until the next SetEvents, which costs one
    // system call where narrowing and widening a level-triggered watch would cost two.
    using Callback = std::function<void(std::uint32_t events)>;

    // Null when `owner` is not a window. A queue watches a descriptor through one watch at a
    // time: before a second watch of the same descriptor on the same thread gets events, the
    // first must have none (SetEvents(0)) or be gone.
    [[nodiscard]] static std::unique_ptr<FdWatch> Create(HWND owner, int fd, std::uint32_t events, Callback callback);

    FdWatch(const FdWatch&) = delete;
    FdWatch& operator=(const FdWatch&) = delete;
    // After the destructor returns the callback never runs again. Safe on any thread, also
    // from inside the callback itself; on another thread it waits for a running callback to
    // return, so that callback must not wait for the destroying thread. The watch belongs to
    // the owner's thread, not to the window: destroying the window does not end it, the
    // thread's end does (the callback then never runs again).
    virtual ~FdWatch() = default;

    // Changes the watched events (0: none for now). Any thread. On the owner's thread a
    // change may reach the kernel only at the thread's next look at its queue, or (narrowing)
    // before it next blocks: destroy the watch before closing its descriptor.
    virtual void SetEvents(std::uint32_t events) = 0;
    [[nodiscard]] virtual HWND Owner() const noexcept = 0;

protected:
    FdWatch() = default;
};

}

}  // namespace pondmark
