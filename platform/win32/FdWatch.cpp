/*
 * Ties a descriptor's readiness to the message queue of the thread that owns a window. Create
 * registers the watch with that queue, and the returned object changes or removes it there through
 * the watch's link to the queue.
 */
#include "platform/win32/FdWatch.h"

#include "platform/win32/ThreadQueue_p.h"
#include "platform/win32/WindowRegistry_p.h"

#include <utility>

namespace pondmark {

namespace win32 {

namespace {

class QueueFdWatch final : public FdWatch {
public:
    QueueFdWatch(HWND owner, std::shared_ptr<detail::ThreadQueue::Watch> watch)
        : m_owner(owner)
        , m_watch(std::move(watch))
    {
    }
    ~QueueFdWatch() override
    {
        // A queue that has gone (its thread ended) runs no callbacks any more.
        if (const auto queue = m_watch->queue.lock())
            queue->RemoveWatch(*m_watch);
    }

    void SetEvents(std::uint32_t events) override
    {
        // The locked pointer keeps the queue alive during the call; once the queue is gone, the
        // change is dropped silently.
        if (const auto queue = m_watch->queue.lock())
            queue->SetWatchEvents(*m_watch, events);
    }
    [[nodiscard]] HWND Owner() const noexcept override { return m_owner; }

private:
    const HWND m_owner;
    const std::shared_ptr<detail::ThreadQueue::Watch> m_watch;
};

}

std::unique_ptr<FdWatch> FdWatch::Create(HWND owner, int fd, std::uint32_t events, Callback callback)
{
    const auto target = detail::Windows().Find(owner);
    // Descriptor 0 is valid, so only negative ones are refused.
    if (!target || fd < 0 || !callback)
        return nullptr;
    auto watch = target->queue->AddWatch(fd, events, std::move(callback));
    if (!watch)
        return nullptr;
    return std::make_unique<QueueFdWatch>(owner, std::move(watch));
}

}

}  // namespace pondmark
