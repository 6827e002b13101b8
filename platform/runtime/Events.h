#pragma once

// Objects with events: a source keeps its listeners (uncounted: a listener detaches before
// it goes) and raises an event by calling each of them in turn before Raise returns.
// By-reference arguments are references to the raiser's own variables.
//
// Listeners may attach or detach during a raise: a listener detached during a raise is not
// called afterwards in it, one attached during a raise is first called by the next raise.
// Raise may run on any thread (the send pump raises on its worker); attaching and detaching
// are thread-safe, and several raises may be under way at once.
//
// When Detach returns, no raise on another thread is still calling the listener, so the
// listener may go away at once. Detach called on a thread that is itself inside a call of
// that listener (a listener detaching itself from its own handler) does not wait for that
// call. So Detach waits for calls on other threads: do not call it while holding something
// that such a call waits for.
//
// A run-time error thrown by a listener leaves Raise (the listeners after it are not called)
// and the source stays consistent.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace pondmark {

namespace runtime {

template<typename Listener>
class EventSource {
public:
    EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    void Attach(Listener* listener)
    {
        if (!listener)
            return;
        std::lock_guard lock(m_mutex);
        // Appended beyond the end that every raise under way walks to, so none of them calls it.
        m_listeners.push_back(listener);
    }

    void Detach(Listener* listener)
    {
        if (!listener)
            return;
        std::unique_lock lock(m_mutex);
        auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (it != m_listeners.end()) {
            const auto position = static_cast<std::size_t>(it - m_listeners.begin());
            m_listeners.erase(it);
            // Raises under way walk the list by position: keep each on the listener it was
            // about to call, and one shorter if the removed listener was still ahead of it.
            for (RaiseFrame* frame = m_frames; frame; frame = frame->next) {
                if (position < frame->end)
                    --frame->end;
                if (position < frame->position)
                    --frame->position;
            }
        }
        if (!IsCalledOnAnotherThread(listener))
            return;
        ++m_waitingDetaches;
        m_callEnded.wait(lock, [&] { return !IsCalledOnAnotherThread(listener); });
        --m_waitingDetaches;
    }

    [[nodiscard]] bool HasListeners() const
    {
        std::lock_guard lock(m_mutex);
        return !m_listeners.empty();
    }

    // Calls `call(listener)` for every listener attached when the raise starts and still
    // attached when its turn comes.
    template<typename Call>
    void Raise(Call&& call)
    {
        RaiseFrame frame(*this);
        while (Listener* listener = frame.Next())
            call(*listener);
    }

private:
    // One raise under way: how far it has walked the list, which thread runs it and which
    // listener it is calling now, so that Detach can keep its place and, on another thread,
    // wait until that call is over. Frames live on the raising thread's stack and are linked
    // into the source while the raise runs.
    struct RaiseFrame {
        explicit RaiseFrame(EventSource& owner)
            : source(owner)
        {
            std::lock_guard lock(source.m_mutex);
            end = source.m_listeners.size();
            next = source.m_frames;
            if (next)
                next->previous = this;
            source.m_frames = this;
        }
        ~RaiseFrame()
        {
            std::lock_guard lock(source.m_mutex);
            if (previous)
                previous->next = next;
            else
                source.m_frames = next;
            if (next)
                next->previous = previous;
            EndCall();
        }
        RaiseFrame(const RaiseFrame&) = delete;
        RaiseFrame& operator=(const RaiseFrame&) = delete;

        // Ends the call before (if any) and hands out the next listener, or null at the end.
        Listener* Next()
        {
            std::lock_guard lock(source.m_mutex);
            EndCall();
            if (position >= end)
                return nullptr;
            calling = source.m_listeners[position++];
            return calling;
        }
        void EndCall()
        {
            if (!calling)
                return;
            calling = nullptr;
            // Under the mutex: a waiting Detach cannot miss it.
            if (source.m_waitingDetaches > 0)
                source.m_callEnded.notify_all();
        }

        EventSource& source;
        std::size_t position { 0 };
        std::size_t end { 0 };
        const std::thread::id thread { std::this_thread::get_id() };
        Listener* calling { nullptr };
        RaiseFrame* previous { nullptr };
        RaiseFrame* next { nullptr };
    };

    bool IsCalledOnAnotherThread(const Listener* listener) const
    {
        const auto self = std::this_thread::get_id();
        for (const RaiseFrame* frame = m_frames; frame; frame = frame->next) {
            if (frame->calling == listener && frame->thread != self)
                return true;
        }
        return false;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_callEnded;
    std::vector<Listener*> m_listeners;
    RaiseFrame* m_frames { nullptr };
    std::size_t m_waitingDetaches { 0 };
};

}

}  // namespace pondmark
