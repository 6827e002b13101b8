#include "platform/win32/WindowRegistry_p.h"

#include <limits>
#include <utility>

namespace win32::detail {

namespace {

// Window handles start well away from small numbers, so that a socket handle or a thread
// handle taken for a window by mistake fails instead of hitting one.
constexpr HWND kFirstHandle = 0x00010000;

}

HWND WindowRegistry::Add(WNDPROC procedure, std::shared_ptr<ThreadQueue> queue)
{
    const std::lock_guard lock(m_mutex);
    // Handles count upwards and wrap only after two billion windows, so a destroyed handle is
    // not handed out again soon; the check skips any that are still alive after a wrap.
    HWND handle = m_lastHandle;
    do {
        handle = (handle <= 0 || handle == std::numeric_limits<HWND>::max()) ? kFirstHandle : handle + 1;
    } while (m_windows.contains(handle));
    m_lastHandle = handle;

    Record record;
    record.procedure = procedure;
    record.threadId = queue->ThreadId();
    record.queue = std::move(queue);
    m_windows.emplace(handle, std::move(record));
    m_procedures.insert(procedure);
    return handle;
}

std::optional<WindowRegistry::Target> WindowRegistry::Find(HWND window)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return std::nullopt;
    return Target { found->second.procedure, found->second.threadId, found->second.queue };
}

WNDPROC WindowRegistry::ProcedureOn(HWND window, DWORD thread)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end() || found->second.threadId != thread)
        return nullptr;
    return found->second.procedure;
}

bool WindowRegistry::Contains(HWND window)
{
    const std::lock_guard lock(m_mutex);
    return m_windows.contains(window);
}

bool WindowRegistry::BeginDestroy(HWND window)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end() || found->second.destroying)
        return false;
    found->second.destroying = true;
    return true;
}

void WindowRegistry::Erase(HWND window)
{
    std::shared_ptr<ThreadQueue> queue;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_windows.find(window);
        if (found == m_windows.end())
            return;
        queue = std::move(found->second.queue);
        m_windows.erase(found);
    }
    // After the record: a message posted in between finds no window and is refused.
    queue->RemoveEverythingOf(window);
}

void WindowRegistry::EraseAllOf(DWORD thread)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_windows, [thread](const auto& entry) { return entry.second.threadId == thread; });
}

WNDPROC WindowRegistry::ReplaceProcedure(HWND window, WNDPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return nullptr;
    m_procedures.insert(procedure);
    return std::exchange(found->second.procedure, procedure);
}

bool WindowRegistry::IsKnownProcedure(WNDPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    return m_procedures.contains(procedure);
}

void WindowRegistry::NoteTimerProcedure(TIMERPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    m_timerProcedures.insert(procedure);
}

bool WindowRegistry::IsKnownTimerProcedure(TIMERPROC procedure)
{
    const std::lock_guard lock(m_mutex);
    return m_timerProcedures.contains(procedure);
}

bool WindowRegistry::SetProperty(HWND window, std::string_view name, LONG_PTR data)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return false;
    auto& properties = found->second.properties;
    const auto existing = properties.find(name);
    if (existing != properties.end())
        existing->second = data;
    else
        properties.emplace(std::string(name), data);
    return true;
}

LONG_PTR WindowRegistry::Property(HWND window, std::string_view name)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return 0;
    const auto& properties = found->second.properties;
    const auto property = properties.find(name);
    return property == properties.end() ? 0 : property->second;
}

LONG_PTR WindowRegistry::RemoveProperty(HWND window, std::string_view name)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end())
        return 0;
    auto& properties = found->second.properties;
    const auto property = properties.find(name);
    if (property == properties.end())
        return 0;
    const auto data = property->second;
    properties.erase(property);
    return data;
}

WindowRegistry& Windows()
{
    static auto* const registry = new WindowRegistry;
    return *registry;
}

}
