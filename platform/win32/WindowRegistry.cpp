/*
 * Answers lookups from one handle table under one mutex, and refills the per-thread answers that
 * the lock-free paths compare against. An edit calls Changed with the mutex held, so a lookup that
 * then misses waits, reads the edited table and stores its result with the generation it finds
 * there. Destruction takes two steps: BeginDestroy claims the window, Erase drops the record and
 * then its queue entries, and the window can still be found in between.
 */
#include "platform/win32/WindowRegistry_p.h"

#include <algorithm>
#include <utility>

namespace pondmark {

namespace win32::detail {

namespace {

// The latest answers of this thread, each valid while its registry's generation is unchanged.
struct ProcedureAnswer {
    const WindowRegistry* registry { nullptr };
    std::uint64_t generation { 0 };
    HWND window { 0 };
    DWORD thread { 0 };
    WNDPROC procedure { nullptr };
};
// Holds a single answer, so a thread that alternates between two windows takes the lock at each
// switch.
thread_local ProcedureAnswer t_procedureOn;

}

void WindowRegistry::Changed() noexcept
{
    // Advancing before the edit is enough because refilling an answer needs the same mutex: no
    // thread can pair the new generation with the old data.
    m_generation.fetch_add(1, std::memory_order_release);
}

HWND WindowRegistry::Add(WNDPROC procedure, std::shared_ptr<ThreadQueue> queue)
{
    const std::lock_guard lock(m_mutex);
    Changed();
    // A destroyed window's handle is not handed out again until two billion more windows
    // have been made.
    const auto handle = m_windows.AddWith([&](HWND) {
        Record record;
        record.procedure = procedure;
        // Must come before the move below, which leaves `queue` empty.
        record.threadId = queue->ThreadId();
        record.queue = std::move(queue);
        return record;
    });
    if (!handle)
        return 0;
    m_procedures.insert(procedure);
    return *handle;
}

std::optional<WindowRegistry::Target> WindowRegistry::Find(HWND window)
{
    const std::lock_guard lock(m_mutex);
    auto* const found = m_windows.Find(window);
    if (found == nullptr)
        return std::nullopt;
    // The copied share keeps the queue alive for the caller after the lock is released, even if
    // the window is erased meanwhile.
    return Target { found->procedure, found->threadId, found->queue };
}

WNDPROC WindowRegistry::ProcedureOn(HWND window, DWORD thread)
{
    ProcedureAnswer& answer = t_procedureOn;
    if (answer.registry == this && answer.window == window && answer.thread == thread
        && answer.generation == m_generation.load(std::memory_order_acquire))
        return answer.procedure;

    const std::lock_guard lock(m_mutex);
    auto* const found = m_windows.Find(window);
    const WNDPROC procedure =
        found == nullptr || found->threadId != thread ? nullptr : found->procedure;
    // Null is kept as an answer too, so repeated questions about a missing or foreign window also
    // skip the lock. A relaxed load suffices here, since the generation only advances under the
    // mutex held now.
    answer = ProcedureAnswer { this, m_generation.load(std::memory_order_relaxed), window, thread, procedure };
    return procedure;
}

bool WindowRegistry::Contains(HWND window)
{
    const std::lock_guard lock(m_mutex);
    return m_windows.Contains(window);
}

bool WindowRegistry::BeginDestroy(HWND window)
{
    const std::lock_guard lock(m_mutex);
    Changed();
    auto* const found = m_windows.Find(window);
    if (found == nullptr || found->destroying)
        return false;
    // Set under the lock, so of two concurrent calls just one gets true, and a WM_CLOSE handled
    // during WM_DESTROY cannot start a second destruction.
    found->destroying = true;
    return true;
}

void WindowRegistry::Erase(HWND window)
{
    // Declared outside the locked block so that the queue outlives its record and is cleaned up
    // with m_mutex released.
    std::shared_ptr<ThreadQueue> queue;
    {
        const std::lock_guard lock(m_mutex);
        Changed();
        auto record = m_windows.Remove(window);
        if (!record)
            return;
        queue = std::move(record->queue);
    }
    // After the record: a message posted in between finds no window and is refused.
    queue->RemoveEverythingOf(window);
}

void WindowRegistry::EraseAllOf(DWORD thread)
{
    const std::lock_guard lock(m_mutex);
    Changed();
    // Only the records go; unlike Erase, this removes nothing from the thread's queue.
    m_windows.RemoveIf([thread](HWND, const Record& record) { return record.threadId == thread; });
}

WNDPROC WindowRegistry::ReplaceProcedure(HWND window, WNDPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    Changed();
    auto* const found = m_windows.Find(window);
    if (found == nullptr)
        return nullptr;
    // Stays in the set after a later replacement, which lets a subclassing procedure still reach
    // this one through CallWindowProc.
    m_procedures.insert(procedure);
    return std::exchange(found->procedure, procedure);
}

bool WindowRegistry::IsKnownProcedureLocked(WNDPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    if (!m_procedures.contains(procedure))
        return false;
    // Only a positive answer is kept: an unknown procedure may be installed later, and this answer
    // carries no generation that would expire it.
    t_knownProcedure = KnownProcedureAnswer { this, procedure };
    return true;
}

void WindowRegistry::NoteTimerProcedure(TIMERPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    // Needs no Changed, as no per-thread answer is drawn from this set.
    m_timerProcedures.insert(procedure);
}

bool WindowRegistry::IsKnownTimerProcedure(TIMERPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    return m_timerProcedures.contains(procedure);
}

std::size_t WindowRegistry::Count()
{
    const std::lock_guard lock(m_mutex);
    return m_windows.Size();
}

std::size_t WindowsKept()
{
    return Windows().Count();
}

bool WindowRegistry::SetProperty(HWND window, std::string_view name, LONG_PTR data)
{
    const std::lock_guard lock(m_mutex);
    Changed();
    auto* const found = m_windows.Find(window);
    if (found == nullptr)
        return false;
    auto& properties = found->properties;
    // The map's transparent comparator searches by string_view, so a std::string is built only for
    // a new name.
    const auto existing = properties.find(name);
    if (existing != properties.end())
        existing->second = data;
    else
        properties.emplace(std::string(name), data);
    return true;
}

LONG_PTR WindowRegistry::PropertyLocked(HWND window, std::string_view name)
{
    PropertyAnswer& answer = t_property;
    const std::lock_guard lock(m_mutex);
    auto* const found = m_windows.Find(window);
    // Stays 0 for a missing window or property, and that 0 is remembered like a stored value.
    LONG_PTR data = 0;
    if (found != nullptr) {
        const auto& properties = found->properties;
        if (const auto property = properties.find(name); property != properties.end())
            data = property->second;
    }
    // A longer name than the decimal text of a handle is simply not kept.
    if (name.size() <= PropertyAnswer::kLongestName) {
        answer.registry = this;
        answer.generation = m_generation.load(std::memory_order_relaxed);
        answer.window = window;
        // A 12-character name overwrites only the first 12 bytes. Leftovers of a longer earlier
        // name do no harm, because Names compares the length first and then just that many
        // characters.
        std::copy(name.begin(), name.end(), answer.name.begin());
        answer.nameLength = name.size();
        answer.data = data;
    }
    return data;
}

WindowRegistry& MakeWindows()
{
    return *new WindowRegistry;
}

LONG_PTR WindowRegistry::RemoveProperty(HWND window, std::string_view name)
{
    const std::lock_guard lock(m_mutex);
    Changed();
    auto* const found = m_windows.Find(window);
    if (found == nullptr)
        return 0;
    auto& properties = found->properties;
    const auto property = properties.find(name);
    if (property == properties.end())
        return 0;
    // Copied out before the erase invalidates the iterator. A stored 0 looks the same to the
    // caller as no property.
    const auto data = property->second;
    properties.erase(property);
    return data;
}

}

}  // namespace pondmark
