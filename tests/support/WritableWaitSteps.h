#pragma once

// Counts what the writability waits on one socket did, through the Winsock layer's test hook,
// for as long as it lives: how often a worker began to wait, and what woke it. A wait that
// sleeps until there is room is woken only for a reason; one that comes back at once shows as
// woken for nothing.

#include "platform/winsock/WritableWaitHook_p.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace pondmark {

namespace testsupport {

class WritableWaitSteps {
public:
    using Step = winsock::detail::WritableWaitStep;

    explicit WritableWaitSteps(winsock::SOCKET socket)
        : m_socket(socket)
    {
        winsock::detail::SetWritableWaitObserverForTesting([this](winsock::SOCKET s, Step step) {
            if (s != m_socket)
                return;
            const std::lock_guard lock(m_mutex);
            ++m_counts[static_cast<std::size_t>(step)];
            m_changed.notify_all();
        });
    }
    ~WritableWaitSteps() { winsock::detail::SetWritableWaitObserverForTesting({}); }
    WritableWaitSteps(const WritableWaitSteps&) = delete;
    WritableWaitSteps& operator=(const WritableWaitSteps&) = delete;

    // Blocks until a wait has begun `count` times; false when `safety` ran out first (a hang
    // turned into a failure, nothing more).
    [[nodiscard]] bool WaitUntilBegun(std::size_t count, std::chrono::seconds safety)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, safety, [&] { return m_counts[Index(Step::Began)] >= count; });
    }

    [[nodiscard]] std::size_t Count(Step step) const
    {
        const std::lock_guard lock(m_mutex);
        return m_counts[Index(step)];
    }

private:
    static constexpr std::size_t Index(Step step) noexcept { return static_cast<std::size_t>(step); }

    winsock::SOCKET m_socket;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<std::size_t, static_cast<std::size_t>(Step::WokenForNothing) + 1> m_counts {};  // guarded by m_mutex
};

}

}  // namespace pondmark
