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
        m_listeners.push_back(listener);
    }

    void Detach(Listener* listener)
    {
        std::unique_lock lock(m_mutex);
        auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (it != m_listeners.end())
            *it = nullptr;  // a raise under way may be walking the list by position; compacted later
        if (!IsCalledOnAnotherThread(listener))
            return;
        ++m_waitingDetaches;
        m_callEnded.wait(lock, [&] { return !IsCalledOnAnotherThread(listener); });
        --m_waitingDetaches;
    }

    [[nodiscard]] bool HasListeners() const
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_listeners.begin(), m_listeners.end(), [](Listener* l) { return l != nullptr; });
    }

    // Calls `call(listener)` for every listener attached when the raise starts and still
    // attached when its turn comes.
    template<typename Call>
    void Raise(Call&& call)
    {
        RaiseFrame frame(*this);
        for (std::size_t i = 0; i < frame.count; ++i) {
            Listener* listener = frame.Begin(i);
            if (!listener)
                continue;
            call(*listener);
            frame.End();
        }
    }

private:
    // One raise under way: which thread runs it and which listener it is calling now, so
    // that Detach on another thread can wait until that call is over. Frames live on the
    // raising thread's stack and are linked into the source while the raise runs.
    struct RaiseFrame {
        explicit RaiseFrame(EventSource& owner)
            : source(owner)
        {
            std::lock_guard lock(source.m_mutex);
            // Compacting is safe only while nobody walks the list by position.
            if (!source.m_frames)
                std::erase(source.m_listeners, nullptr);
            count = source.m_listeners.size();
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
            if (calling)
                NotifyEndOfCall();
        }
        RaiseFrame(const RaiseFrame&) = delete;
        RaiseFrame& operator=(const RaiseFrame&) = delete;

        Listener* Begin(std::size_t index)
        {
            std::lock_guard lock(source.m_mutex);
            calling = source.m_listeners[index];
            return calling;
        }
        void End()
        {
            std::lock_guard lock(source.m_mutex);
            calling = nullptr;
            NotifyEndOfCall();
        }
        void NotifyEndOfCall()
        {
            // Under the mutex: a waiting Detach cannot miss it, nor can the source go before
            // the notification is made.
            if (source.m_waitingDetaches > 0)
                source.m_callEnded.notify_all();
        }

        EventSource& source;
        std::size_t count { 0 };
        std::thread::id thread { std::this_thread::get_id() };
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
