#pragma once

// What every benchmark job shares: a clock, the safety limit that turns a hang into a failure,
// a thread whose failure reaches whoever joins it, and a one-shot signal between threads.

#include "bench/ProcessorPin.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace pondmark {

namespace bench {

using Clock = std::chrono::steady_clock;

// No job of this suite needs more than a few seconds; a job still waiting after this long has
// hung, and fails.
inline constexpr std::chrono::seconds kSafetyTimeout { 120 };

[[nodiscard]] inline double SecondsBetween(Clock::time_point start, Clock::time_point end) noexcept
{
    return std::chrono::duration<double>(end - start).count();
}

// A job that went wrong: a wrong byte, a lost connection, a hang.
class JobFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A thread whose exception is kept and thrown again by Join. It runs on the processors of the
// pin that holds as it starts, if any.
class JobThread {
public:
    explicit JobThread(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
            PinToTheJobsProcessors();
            try {
                body();
            } catch (...) {
                m_failure = std::current_exception();
            }
        })
    {
    }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;
    ~JobThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    void Join()
    {
        m_thread.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// Set once, awaited by others.
class Signal {
public:
    void Set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }
    // False when the safety timeout ran out first.
    [[nodiscard]] bool Wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kSafetyTimeout, [this] { return m_set; });
    }
    [[nodiscard]] bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set { false };
};

// The jobs' sizes, the same for every contender.
struct JobSizes {
    std::uint64_t bulkBytes { 1ULL << 30 };
    int roundTrips { 10000 };
    std::size_t messageBytes { 64 };
    int connections { 5000 };
    // Requests and replies with NoDelay, and without it, where each waits for the peer's
    // delayed acknowledgement (tens of milliseconds).
    int requestReplies { 2000 };
    int heldBackRequestReplies { 25 };
};

}

}  // namespace pondmark
