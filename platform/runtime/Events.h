#pragma once

// Objects with events: a source keeps its listeners (uncounted: a listener detaches before
// it goes) and raises an event by calling each of them in turn before Raise returns.
// By-reference arguments are references to the raiser's own variables. Listeners may attach
// or detach during a raise: a listener detached during a raise is not called afterwards in
// it, one attached during a raise is first called by the next raise. Raise may run on any
// thread (the send pump raises on its worker); attaching and detaching are thread-safe.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace runtime {

template<typename Listener>
class EventSource {
public:
    void Attach(Listener* listener)
    {
        std::lock_guard lock(m_mutex);
        m_listeners.push_back(listener);
    }
    void Detach(Listener* listener)
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (it != m_listeners.end())
            *it = nullptr;  // a raise under way may be walking the list; compacted later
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
        std::size_t count;
        {
            std::lock_guard lock(m_mutex);
            compact();
            count = m_listeners.size();
            ++m_raising;
        }
        for (std::size_t i = 0; i < count; ++i) {
            Listener* listener;
            {
                std::lock_guard lock(m_mutex);
                listener = i < m_listeners.size() ? m_listeners[i] : nullptr;
            }
            if (listener)
                call(*listener);
        }
        std::lock_guard lock(m_mutex);
        --m_raising;
    }

private:
    void compact()
    {
        if (m_raising == 0)
            std::erase(m_listeners, nullptr);
    }

    mutable std::mutex m_mutex;
    std::vector<Listener*> m_listeners;
    std::size_t m_raising { 0 };
};

}
