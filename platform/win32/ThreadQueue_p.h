#pragma once

// The message queue of one thread: posted messages, messages sent from other threads, the
// thread's timers and the descriptors watched for the Winsock layer.
//
// Three descriptors make it waitable without polling:
// - the level descriptor (an eventfd) is readable exactly while a posted or sent message, the
//   quit request or an expired timer is waiting;
// - the watch set (an epoll) holds the timer descriptor and every watched descriptor;
// - the public descriptor (an epoll) holds both of the above, so that it is readable while
//   PeekMessage would find something. It is what GetMessageQueueFd hands out.
// The level is kept up only once the public descriptor has been handed out: the queue's own
// thread never waits on it, and a thread that only runs GetMessage would otherwise write and
// read it back for every message it posts to itself or leaves queued.
// The queue's own thread waits on a fourth one, the arrival descriptor, written only while it
// actually waits, so that a filtered GetMessage or a SendMessage waiting for its reply does
// not wake for every message that it would leave in the queue. The arrival descriptor is in
// the watch set too: GetMessage's wait is one epoll_wait, whose ready descriptors are the
// ones the next look at the queue runs, without asking epoll again.

#include "platform/win32/FdWatch.h"
#include "platform/win32/Win32Types.h"

#include "platform/posix/UniqueFd.h"

#include <sys/epoll.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pondmark {

namespace win32::detail {

class ThreadQueue;

// A message carried from a sending thread to the owner of its window. The receiver writes the
// result and marks it done under the sender's queue lock, which wakes the sender.
struct SentMessage {
    MSG message;
    std::shared_ptr<ThreadQueue> sender;
    LRESULT result { 0 };
    bool done { false };
};

// What one step of GetMessage/PeekMessage looks for.
struct MessageFilter {
    HWND window { 0 };
    UINT min { 0 };
    UINT max { 0 };
    [[nodiscard]] bool Matches(HWND hwnd, UINT message) const noexcept
    {
        if (window != 0 && hwnd != window)
            return false;
        if (min == 0 && max == 0)
            return true;
        return message >= min && message <= max;
    }
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    using Clock = std::chrono::steady_clock;

    // Null when the descriptors cannot be made.
    [[nodiscard]] static std::shared_ptr<ThreadQueue> Create(DWORD threadId);

    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
    ~ThreadQueue();

    [[nodiscard]] DWORD ThreadId() const noexcept { return m_threadId; }
    // Owner thread. From the first call on, the descriptor shows the queue's state.
    [[nodiscard]] int PublicFd();

    // Any thread. False once the owner thread has ended.
    [[nodiscard]] bool Post(const MSG& message);
    [[nodiscard]] bool Enqueue(std::shared_ptr<SentMessage> sent);
    // Called on the receiving side when a message sent from this queue's thread is handled.
    void Complete(SentMessage& sent, LRESULT result);
    // Owner thread only.
    void PostQuit(int exitCode);
    int RemovePosted(HWND window, UINT message, WPARAM wParam);
    void RemoveEverythingOf(HWND window);

    // Owner thread: no posted or sent message, quit request or timer at all.
    [[nodiscard]] bool NothingQueued();
    // Owner thread: the next message that another thread sent, or null.
    [[nodiscard]] std::shared_ptr<SentMessage> TakeSent();
    // Owner thread: runs the callbacks of the ready watched descriptors and notes the
    // expired timers. What the last Wait saw ready is used instead of a fresh look, unless a
    // sent message has been handled since (its handler may have changed what is ready).
    void RunReadyWatches();
    // Owner thread: a posted message, the quit request or an expired timer that matches.
    // `arrivals` receives the arrival count that the answer is based on, for Wait.
    [[nodiscard]] std::optional<MSG> TakePosted(const MessageFilter& filter, bool remove, std::uint64_t& arrivals);
    // Owner thread: the arrival count now, and whether `sent` has had its reply.
    [[nodiscard]] bool ReplyArrived(const SentMessage& sent, std::uint64_t& arrivals);
    // Owner thread: blocks until something arrives after `arrivals` (a posted or sent
    // message, a reply) or, with `includeWatches`, until a timer expires or a watched
    // descriptor becomes ready. Does not block while a sent message waits to be handled.
    void Wait(std::uint64_t arrivals, bool includeWatches);

    // Timers; any thread (a window's timers live on its owner's queue).
    UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure);
    [[nodiscard]] bool KillTimer(HWND window, UINT_PTR id);
    [[nodiscard]] bool HasTimer(HWND window, UINT_PTR id);

    // Watched descriptors; any thread.
    struct Watch;
    [[nodiscard]] std::shared_ptr<Watch> AddWatch(int fd, std::uint32_t events, FdWatch::Callback callback);
    void SetWatchEvents(Watch& watch, std::uint32_t events);
    // After this returns, the watch's callback is not running (unless on the calling thread
    // itself) and never runs again.
    void RemoveWatch(Watch& watch);

    // The owner thread ends: nothing more is accepted, messages still waiting for a reply get
    // 0. Returns the messages to complete, which the caller completes outside the lock.
    [[nodiscard]] std::vector<std::shared_ptr<SentMessage>> Close();

private:
    explicit ThreadQueue(DWORD threadId) : m_threadId(threadId) { }

    struct TimerState {
        UINT period { 0 };
        TIMERPROC procedure { nullptr };
        Clock::time_point nextDue;
        bool due { false };
    };
    using TimerKey = std::pair<HWND, UINT_PTR>;

    void NoteArrivalLocked();
    void UpdateLevelLocked();
    void UpdateLevelAfterPostLocked();
    void MarkDueTimersLocked(Clock::time_point now);
    void RearmTimerLocked();
    void DrainTimerFd() const;
    [[nodiscard]] Watch* FindWatchLocked(std::uint64_t key) const;
    void AddPendingWatchesLocked();
    void JoinSetLocked(Watch& watch);
    void ApplyEventsLocked(Watch& watch);
    void ApplyPendingNarrowingsLocked();

    // Owner thread only: what the last Wait saw ready, for the next RunReadyWatches.
    static constexpr int kReadyBatch = 32;
    std::array<epoll_event, kReadyBatch> m_waitedReady {};
    int m_waitedReadyCount { 0 };

    const DWORD m_threadId;
    posix::UniqueFd m_levelFd;
    posix::UniqueFd m_arrivalFd;
    posix::UniqueFd m_timerFd;
    posix::UniqueFd m_watchEpoll;
    posix::UniqueFd m_publicEpoll;

    std::mutex m_mutex;
    std::condition_variable m_watchIdle;
    std::deque<MSG> m_posted;
    std::deque<std::shared_ptr<SentMessage>> m_sent;
    std::map<TimerKey, TimerState> m_timers;
    std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> m_watches;
    std::uint64_t m_nextWatchKey { 1 };
    std::vector<std::uint64_t> m_pendingAdds;         // watches to join the set at the next look
    std::vector<std::uint64_t> m_pendingNarrowings;  // watches to narrow before the thread blocks
    std::uint64_t m_arrivals { 0 };
    std::optional<int> m_quitCode;
    bool m_levelSignalled { false };
    bool m_levelWatched { false };  // the public descriptor has been handed out
    bool m_waiting { false };
    bool m_arrivalSignalled { false };  // m_arrivalFd was written and not yet read back
    bool m_closed { false };
};

struct ThreadQueue::Watch {
    int fd { -1 };
    std::uint64_t key { 0 };
    std::uint32_t events { 0 };            // what the owner wants
    std::uint32_t registeredEvents { 0 };  // what the set has, while registered
    bool registered { false };
    bool narrowingPending { false };       // registeredEvents is wider than events, for now
    bool addPending { false };  // joins the set at the owner thread's next look
    bool removed { false };
    bool running { false };
    DWORD runner { 0 };
    FdWatch::Callback callback;
    std::weak_ptr<ThreadQueue> queue;
};

// The calling thread's queue, created when first needed; null only when it cannot be made.
[[nodiscard]] ThreadQueue* CurrentQueue();
[[nodiscard]] std::shared_ptr<ThreadQueue> CurrentQueueShared();
// Ends the calling thread's queue now (a pooled worker's job is over): its windows go, and
// the next use makes a fresh queue.
void ReleaseCurrentQueue();

// Milliseconds on the monotonic clock, for MSG::time and timer procedures.
[[nodiscard]] DWORD TickCount() noexcept;

}

}  // namespace pondmark
