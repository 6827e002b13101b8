#include "platform/win32/ThreadQueue_p.h"

#include "platform/win32/Thread.h"
#include "platform/win32/WindowRegistry_p.h"

#include "platform/posix/EventFd.h"
#include "platform/posix/RetryOnInterrupt.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <exception>
#include <limits>
#include <utility>

namespace pondmark {

namespace win32::detail {

namespace {

// Keys of the watch set that are not watched descriptors.
constexpr std::uint64_t kTimerKey = 0;
constexpr std::uint64_t kArrivalKey = std::numeric_limits<std::uint64_t>::max();
// Windows does not run timers faster than this; a period of 0 means the same.
constexpr UINT kMinimumTimerPeriod = 10;

// The queue whose watch callback the calling thread is running, if any.
thread_local const ThreadQueue* t_runningWatchesOf = nullptr;

bool AddToEpoll(int epoll, int fd, std::uint32_t events, std::uint64_t key) noexcept
{
    epoll_event event {};
    event.events = events;
    event.data.u64 = key;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}

std::shared_ptr<ThreadQueue> ThreadQueue::Create(DWORD threadId)
{
    std::shared_ptr<ThreadQueue> queue(new ThreadQueue(threadId));
    queue->m_levelFd = posix::CreateEventFd();
    queue->m_arrivalFd = posix::CreateEventFd();
    queue->m_timerFd = posix::UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    queue->m_watchEpoll = posix::UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    queue->m_publicEpoll = posix::UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    if (!queue->m_levelFd.Valid() || !queue->m_arrivalFd.Valid() || !queue->m_timerFd.Valid()
        || !queue->m_watchEpoll.Valid() || !queue->m_publicEpoll.Valid())
        return nullptr;
    if (!AddToEpoll(queue->m_watchEpoll.Get(), queue->m_timerFd.Get(), EPOLLIN, kTimerKey)
        || !AddToEpoll(queue->m_watchEpoll.Get(), queue->m_arrivalFd.Get(), EPOLLIN, kArrivalKey)
        || !AddToEpoll(queue->m_publicEpoll.Get(), queue->m_levelFd.Get(), EPOLLIN, 0)
        || !AddToEpoll(queue->m_publicEpoll.Get(), queue->m_watchEpoll.Get(), EPOLLIN, 1))
        return nullptr;
    return queue;
}

ThreadQueue::~ThreadQueue() = default;

void ThreadQueue::NoteArrivalLocked()
{
    ++m_arrivals;
    if (m_waiting) {
        m_waiting = false;
        m_arrivalSignalled = true;
        posix::SignalEventFd(m_arrivalFd.Get());
    }
}

void ThreadQueue::UpdateLevelAfterPostLocked()
{
    // A watch callback posts on the queue's own thread, inside the very look at the queue
    // that takes the message next (TakePosted brings the level up to date): raising the level
    // only to lower it again would be two system calls for nothing.
    if (t_runningWatchesOf == this)
        return;
    UpdateLevelLocked();
}

int ThreadQueue::PublicFd()
{
    const std::lock_guard lock(m_mutex);
    if (!m_levelWatched) {
        m_levelWatched = true;
        UpdateLevelLocked();
        AddPendingWatchesLocked();
        ApplyPendingNarrowingsLocked();
    }
    return m_publicEpoll.Get();
}

void ThreadQueue::UpdateLevelLocked()
{
    if (!m_levelWatched)
        return;
    const bool due = std::any_of(m_timers.begin(), m_timers.end(), [](const auto& timer) { return timer.second.due; });
    const bool pending = !m_posted.empty() || !m_sent.empty() || m_quitCode.has_value() || due;
    if (pending == m_levelSignalled)
        return;
    m_levelSignalled = pending;
    if (pending)
        posix::SignalEventFd(m_levelFd.Get());
    else
        posix::DrainEventFd(m_levelFd.Get());
}

bool ThreadQueue::Post(const MSG& message)
{
    const std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    m_posted.push_back(message);
    NoteArrivalLocked();
    UpdateLevelAfterPostLocked();
    return true;
}

bool ThreadQueue::Enqueue(std::shared_ptr<SentMessage> sent)
{
    const std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    m_sent.push_back(std::move(sent));
    NoteArrivalLocked();
    UpdateLevelLocked();
    return true;
}

void ThreadQueue::Complete(SentMessage& sent, LRESULT result)
{
    const std::lock_guard lock(m_mutex);
    sent.result = result;
    sent.done = true;
    NoteArrivalLocked();
}

void ThreadQueue::PostQuit(int exitCode)
{
    const std::lock_guard lock(m_mutex);
    m_quitCode = exitCode;
    NoteArrivalLocked();
    UpdateLevelAfterPostLocked();
}

int ThreadQueue::RemovePosted(HWND window, UINT message, WPARAM wParam)
{
    const std::lock_guard lock(m_mutex);
    const auto before = m_posted.size();
    std::erase_if(m_posted, [&](const MSG& queued) {
        return queued.hwnd == window && queued.message == message && queued.wParam == wParam;
    });
    const auto dropped = before - m_posted.size();
    UpdateLevelLocked();
    return static_cast<int>(dropped);
}

void ThreadQueue::RemoveEverythingOf(HWND window)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_posted, [&](const MSG& queued) { return queued.hwnd == window; });
    std::erase_if(m_timers, [&](const auto& timer) { return timer.first.first == window; });
    RearmTimerLocked();
    UpdateLevelLocked();
}

bool ThreadQueue::NothingQueued()
{
    const std::lock_guard lock(m_mutex);
    return m_posted.empty() && m_sent.empty() && !m_quitCode.has_value() && m_timers.empty();
}

std::shared_ptr<SentMessage> ThreadQueue::TakeSent()
{
    const std::lock_guard lock(m_mutex);
    if (m_sent.empty())
        return nullptr;
    auto sent = std::move(m_sent.front());
    m_sent.pop_front();
    UpdateLevelLocked();
    m_waitedReadyCount = 0;
    return sent;
}

void ThreadQueue::DrainTimerFd() const
{
    posix::DrainEventFd(m_timerFd.Get());
}

void ThreadQueue::RunReadyWatches()
{
    int waited = std::exchange(m_waitedReadyCount, 0);
    {
        // Nothing registered and the timer disarmed (which also clears its count): the watch
        // set cannot be ready, so the system call is saved on every message.
        const std::lock_guard lock(m_mutex);
        if (m_watches.empty() && m_timers.empty())
            return;
        if (!m_pendingAdds.empty()) {
            AddPendingWatchesLocked();
            // What the wait saw does not include the descriptors just added.
            waited = 0;
        }
    }
    std::array<epoll_event, kReadyBatch> ready {};
    int count = waited;
    if (waited > 0)
        std::copy_n(m_waitedReady.begin(), waited, ready.begin());
    else
        count = posix::RetryOnInterrupt([&] { return ::epoll_wait(m_watchEpoll.Get(), ready.data(), kReadyBatch, 0); });

    const auto self = GetCurrentThreadId();
    for (int i = 0; i < count; ++i) {
        const auto& event = ready[static_cast<std::size_t>(i)];
        // Read back by Wait, which it woke.
        if (event.data.u64 == kArrivalKey)
            continue;
        if (event.data.u64 == kTimerKey) {
            DrainTimerFd();
            const std::lock_guard lock(m_mutex);
            MarkDueTimersLocked(Clock::now());
            RearmTimerLocked();
            UpdateLevelLocked();
            continue;
        }

        std::shared_ptr<Watch> watch;
        std::uint32_t events = 0;
        {
            const std::lock_guard lock(m_mutex);
            // The watch may have gone, or narrowed its interest, since epoll reported it.
            // epoll_event is packed: copy the key out rather than bind a misaligned reference.
            const std::uint64_t key = event.data.u64;
            const auto found = m_watches.find(key);
            if (found == m_watches.end())
                continue;
            watch = found->second;
            // A watch that wants nothing may still be in the set until the thread blocks.
            events = watch->events == 0 ? 0 : event.events & (watch->events | EPOLLERR | EPOLLHUP);
            if (events == 0 || !watch->registered)
                continue;
            watch->running = true;
            watch->runner = self;
        }
        // Whatever the callback does (even throw), the destructor waiting for it must be let go.
        struct RunningMark {
            ThreadQueue& queue;
            Watch& watch;
            const ThreadQueue* outer { std::exchange(t_runningWatchesOf, &queue) };
            int unwinding { std::uncaught_exceptions() };
            ~RunningMark()
            {
                t_runningWatchesOf = outer;
                {
                    const std::lock_guard lock(queue.m_mutex);
                    watch.running = false;
                    // A callback that throws leaves the look before TakePosted: the level
                    // must show what it posted all the same.
                    if (std::uncaught_exceptions() > unwinding)
                        queue.UpdateLevelLocked();
                }
                queue.m_watchIdle.notify_all();
            }
        } const mark { *this, *watch };
        watch->callback(events);
    }
}

void ThreadQueue::MarkDueTimersLocked(Clock::time_point now)
{
    for (auto& [key, timer] : m_timers)
        if (!timer.due && timer.nextDue <= now)
            timer.due = true;
}

void ThreadQueue::RearmTimerLocked()
{
    std::optional<Clock::time_point> nearest;
    for (const auto& [key, timer] : m_timers)
        if (!timer.due && (!nearest || timer.nextDue < *nearest))
            nearest = timer.nextDue;

    itimerspec deadline {};
    if (nearest) {
        // steady_clock is CLOCK_MONOTONIC on Linux, so its epoch is the timer's.
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(nearest->time_since_epoch()).count();
        deadline.it_value.tv_sec = static_cast<std::time_t>(since / 1'000'000'000);
        deadline.it_value.tv_nsec = static_cast<long>(since % 1'000'000'000);
        // An all-zero value would disarm the timer instead of firing it.
        if (deadline.it_value.tv_sec == 0 && deadline.it_value.tv_nsec == 0)
            deadline.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(m_timerFd.Get(), TFD_TIMER_ABSTIME, &deadline, nullptr);
}

std::optional<MSG> ThreadQueue::TakePosted(const MessageFilter& filter, bool remove, std::uint64_t& arrivals)
{
    const std::lock_guard lock(m_mutex);
    arrivals = m_arrivals;
    std::optional<MSG> found;

    const auto posted = std::find_if(m_posted.begin(), m_posted.end(),
                                     [&](const MSG& queued) { return filter.Matches(queued.hwnd, queued.message); });
    if (posted != m_posted.end()) {
        found = *posted;
        if (remove)
            m_posted.erase(posted);
    } else if (m_quitCode && filter.Matches(0, WM_QUIT)) {
        // WM_QUIT passes any window filter on Windows too: it belongs to no window.
        found = MSG { 0, WM_QUIT, static_cast<WPARAM>(*m_quitCode), 0, TickCount() };
        if (remove)
            m_quitCode.reset();
    } else {
        // Timers count only when no posted message is waiting, and each gives at most one
        // WM_TIMER however long it has been expired.
        const auto now = Clock::now();
        MarkDueTimersLocked(now);
        for (auto& [key, timer] : m_timers) {
            if (!timer.due || !filter.Matches(key.first, WM_TIMER))
                continue;
            found = MSG { key.first, WM_TIMER, key.second, reinterpret_cast<LPARAM>(timer.procedure), TickCount() };
            if (remove) {
                timer.due = false;
                timer.nextDue = now + std::chrono::milliseconds(timer.period);
                RearmTimerLocked();
            }
            break;
        }
    }
    UpdateLevelLocked();
    return found;
}

bool ThreadQueue::ReplyArrived(const SentMessage& sent, std::uint64_t& arrivals)
{
    const std::lock_guard lock(m_mutex);
    arrivals = m_arrivals;
    return sent.done;
}

void ThreadQueue::Wait(std::uint64_t arrivals, bool includeWatches)
{
    {
        const std::lock_guard lock(m_mutex);
        // A message sent after the caller handled the sent ones (while a watch's callback ran,
        // say) is counted in `arrivals` already, and must not be left waiting with the thread.
        if (m_arrivals != arrivals || !m_sent.empty())
            return;
        if (includeWatches) {
            AddPendingWatchesLocked();
            ApplyPendingNarrowingsLocked();
        }
        m_waiting = true;
    }
    if (includeWatches) {
        // The watch set holds the arrival descriptor too; what else it finds ready is kept
        // for the look at the queue that follows.
        const int ready = posix::RetryOnInterrupt(
            [&] { return ::epoll_wait(m_watchEpoll.Get(), m_waitedReady.data(), kReadyBatch, -1); });
        m_waitedReadyCount = std::max(ready, 0);
    } else {
        pollfd arrival { m_arrivalFd.Get(), POLLIN, 0 };
        [[maybe_unused]] const int ready = posix::RetryOnInterrupt([&] { return ::poll(&arrival, 1, -1); });
    }
    const std::lock_guard lock(m_mutex);
    m_waiting = false;
    // Read only when written: most waits end for a watched descriptor or a timer.
    if (m_arrivalSignalled) {
        m_arrivalSignalled = false;
        posix::DrainEventFd(m_arrivalFd.Get());
    }
}

UINT_PTR ThreadQueue::SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    if (m_closed)
        return 0;
    auto& timer = m_timers[TimerKey { window, id }];
    timer.period = std::max(milliseconds, kMinimumTimerPeriod);
    timer.procedure = procedure;
    timer.nextDue = Clock::now() + std::chrono::milliseconds(timer.period);
    timer.due = false;
    RearmTimerLocked();
    UpdateLevelLocked();
    return id;
}

bool ThreadQueue::KillTimer(HWND window, UINT_PTR id)
{
    const std::lock_guard lock(m_mutex);
    if (m_timers.erase(TimerKey { window, id }) == 0)
        return false;
    RearmTimerLocked();
    UpdateLevelLocked();
    return true;
}

bool ThreadQueue::HasTimer(HWND window, UINT_PTR id)
{
    const std::lock_guard lock(m_mutex);
    return m_timers.contains(TimerKey { window, id });
}

std::shared_ptr<ThreadQueue::Watch> ThreadQueue::AddWatch(int fd, std::uint32_t events, FdWatch::Callback callback)
{
    auto watch = std::make_shared<Watch>();
    watch->fd = fd;
    watch->events = events;
    watch->callback = std::move(callback);
    watch->queue = weak_from_this();

    const std::lock_guard lock(m_mutex);
    if (m_closed)
        return nullptr;
    watch->key = m_nextWatchKey++;
    if (events != 0) {
        JoinSetLocked(*watch);
        if (!watch->registered)
            return nullptr;
    }
    m_watches.emplace(watch->key, watch);
    return watch;
}

void ThreadQueue::SetWatchEvents(Watch& watch, std::uint32_t events)
{
    const std::lock_guard lock(m_mutex);
    if (watch.removed || m_closed)
        return;
    watch.events = events;
    // On the queue's own thread, and while nobody outside waits on the queue's descriptor, a
    // change can wait until the thread needs it, and is often undone or overtaken by then.
    const bool deferrable = GetCurrentThreadId() == m_threadId && !m_levelWatched;
    if (watch.registered) {
        // A narrower level-triggered interest is needed only once the thread would block on
        // the set (a ready descriptor nobody wants would end every wait at once); until then a
        // report of what is no longer wanted is filtered out. A socket whose FD_READ waits for
        // its recv stops watching the data and starts again with the recv, usually before the
        // thread blocks; a socket that has reported its close is usually closed before, too.
        const bool narrowing = (events & ~watch.registeredEvents) == 0
            && ((events | watch.registeredEvents) & EPOLLONESHOT) == 0;
        if (deferrable && narrowing) {
            if (events != watch.registeredEvents && !std::exchange(watch.narrowingPending, true))
                m_pendingNarrowings.push_back(watch.key);
            return;
        }
        ApplyEventsLocked(watch);
        return;
    }
    if (events == 0)
        return;
    // A descriptor joins the set at the thread's next look at its watches, with what it wants
    // by then: a socket that is accepted and at once selected again by its adopter joins once
    // instead of joining and changing. The look is where its callback could first run anyway.
    if (deferrable) {
        if (!std::exchange(watch.addPending, true))
            m_pendingAdds.push_back(watch.key);
        return;
    }
    JoinSetLocked(watch);
}

void ThreadQueue::JoinSetLocked(Watch& watch)
{
    bool added = AddToEpoll(m_watchEpoll.Get(), watch.fd, watch.events, watch.key);
    if (!added && errno == EEXIST) {
        // An earlier watch of the descriptor that wants nothing any more is still in the set,
        // waiting to leave it when the thread blocks: it leaves now.
        for (const auto key : m_pendingNarrowings) {
            Watch* const earlier = FindWatchLocked(key);
            if (earlier == nullptr || earlier == &watch)
                continue;
            if (earlier->registered && earlier->fd == watch.fd && earlier->events == 0) {
                ::epoll_ctl(m_watchEpoll.Get(), EPOLL_CTL_DEL, earlier->fd, nullptr);
                earlier->registered = false;
                earlier->registeredEvents = 0;
                added = AddToEpoll(m_watchEpoll.Get(), watch.fd, watch.events, watch.key);
                break;
            }
        }
    }
    watch.registered = added;
    watch.registeredEvents = added ? watch.events : 0;
    if (!added)
        return;
    // The number now names what this watch watches: a change still pending for an earlier
    // watch of the same number (whose descriptor was closed) must not touch it.
    for (const auto key : m_pendingNarrowings) {
        Watch* const earlier = FindWatchLocked(key);
        if (earlier != nullptr && earlier != &watch && earlier->fd == watch.fd) {
            earlier->registered = false;
            earlier->registeredEvents = 0;
        }
    }
}

void ThreadQueue::ApplyEventsLocked(Watch& watch)
{
    // With no interest the descriptor leaves the set altogether: epoll would still report
    // a hang-up of a registered one, over and over.
    if (watch.events == 0) {
        ::epoll_ctl(m_watchEpoll.Get(), EPOLL_CTL_DEL, watch.fd, nullptr);
        watch.registered = false;
        watch.registeredEvents = 0;
        return;
    }
    epoll_event event {};
    event.events = watch.events;
    event.data.u64 = watch.key;
    ::epoll_ctl(m_watchEpoll.Get(), EPOLL_CTL_MOD, watch.fd, &event);
    watch.registeredEvents = watch.events;
}

void ThreadQueue::ApplyPendingNarrowingsLocked()
{
    for (const auto key : m_pendingNarrowings) {
        Watch* const watch = FindWatchLocked(key);
        if (watch == nullptr)
            continue;
        watch->narrowingPending = false;
        if (watch->registered && !watch->removed && watch->events != watch->registeredEvents)
            ApplyEventsLocked(*watch);
    }
    m_pendingNarrowings.clear();
}

void ThreadQueue::AddPendingWatchesLocked()
{
    for (const auto key : m_pendingAdds) {
        Watch* const watch = FindWatchLocked(key);
        if (watch == nullptr)
            continue;
        watch->addPending = false;
        if (!watch->registered && !watch->removed && watch->events != 0)
            JoinSetLocked(*watch);
    }
    m_pendingAdds.clear();
}

ThreadQueue::Watch* ThreadQueue::FindWatchLocked(std::uint64_t key) const
{
    // The pending lists name watches by key: a watch removed meanwhile is simply not found.
    const auto found = m_watches.find(key);
    return found == m_watches.end() ? nullptr : found->second.get();
}

void ThreadQueue::RemoveWatch(Watch& watch)
{
    std::unique_lock lock(m_mutex);
    if (watch.removed)
        return;
    watch.removed = true;
    if (watch.registered && !m_closed)
        ::epoll_ctl(m_watchEpoll.Get(), EPOLL_CTL_DEL, watch.fd, nullptr);
    watch.registered = false;
    m_watches.erase(watch.key);
    // From inside its own callback there is nothing to wait for: the callback is the caller.
    const auto self = GetCurrentThreadId();
    m_watchIdle.wait(lock, [&] { return !watch.running || watch.runner == self; });
}

std::vector<std::shared_ptr<SentMessage>> ThreadQueue::Close()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    m_posted.clear();
    m_timers.clear();
    m_quitCode.reset();
    for (auto& [key, watch] : m_watches) {
        watch->removed = true;
        if (watch->registered)
            ::epoll_ctl(m_watchEpoll.Get(), EPOLL_CTL_DEL, watch->fd, nullptr);
        watch->registered = false;
    }
    m_watches.clear();
    m_pendingAdds.clear();
    m_pendingNarrowings.clear();
    std::vector<std::shared_ptr<SentMessage>> unanswered(std::make_move_iterator(m_sent.begin()),
                                                         std::make_move_iterator(m_sent.end()));
    m_sent.clear();
    RearmTimerLocked();
    UpdateLevelLocked();
    return unanswered;
}

namespace {

// The calling thread's queue. When the thread ends, its windows go with it and anyone still
// waiting for a reply from it gets 0.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;

    void Release()
    {
        if (!queue)
            return;
        auto closing = std::move(queue);
        Windows().EraseAllOf(closing->ThreadId());
        for (auto& sent : closing->Close())
            sent->sender->Complete(*sent, 0);
    }
    QueueHolder() = default;
    QueueHolder(const QueueHolder&) = delete;
    QueueHolder& operator=(const QueueHolder&) = delete;
    ~QueueHolder() { Release(); }
};

QueueHolder& Holder()
{
    thread_local QueueHolder holder;
    return holder;
}

}

std::shared_ptr<ThreadQueue> CurrentQueueShared()
{
    auto& holder = Holder();
    if (!holder.queue)
        holder.queue = ThreadQueue::Create(GetCurrentThreadId());
    return holder.queue;
}

ThreadQueue* CurrentQueue()
{
    auto& holder = Holder();
    if (!holder.queue)
        holder.queue = ThreadQueue::Create(GetCurrentThreadId());
    return holder.queue.get();
}

void ReleaseCurrentQueue()
{
    Holder().Release();
}

DWORD TickCount() noexcept
{
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    // Wraps like GetTickCount.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}

}  // namespace pondmark
