#include "platform/win32/windows/WindowTable_p.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pondmark {

namespace win32::detail {

namespace {

struct TableState {
    mutable std::shared_mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<WindowRecord>> windows;
    std::unordered_set<WNDPROC> procedures;
    std::unordered_set<TIMERPROC> timerProcedures;
};

TableState& State()
{
    // Never destroyed, as the table: workers may still post or look up windows while the
    // process ends.
    static TableState& state = *new TableState;
    return state;
}

}

WindowTable& Windows()
{
    static WindowTable& table = *new WindowTable;
    return table;
}

void WindowTable::Add(HWND window, WNDPROC procedure, DWORD threadId)
{
    auto record = std::make_shared<WindowRecord>();
    record->procedure.store(procedure);
    record->threadId = threadId;
    auto& state = State();
    std::unique_lock lock(state.mutex);
    state.procedures.insert(procedure);
    state.windows[window] = std::move(record);
}

std::shared_ptr<WindowRecord> WindowTable::Find(HWND window) const
{
    auto& state = State();
    std::shared_lock lock(state.mutex);
    const auto found = state.windows.find(window);
    return found == state.windows.end() ? nullptr : found->second;
}

void WindowTable::Erase(HWND window)
{
    std::shared_ptr<WindowRecord> gone;  // released after the lock
    auto& state = State();
    std::unique_lock lock(state.mutex);
    if (const auto found = state.windows.find(window); found != state.windows.end()) {
        gone = std::move(found->second);
        state.windows.erase(found);
    }
}

void WindowTable::EraseThreadWindows(DWORD threadId)
{
    std::vector<std::shared_ptr<WindowRecord>> gone;
    auto& state = State();
    std::unique_lock lock(state.mutex);
    for (auto it = state.windows.begin(); it != state.windows.end();) {
        if (it->second->threadId == threadId) {
            gone.push_back(std::move(it->second));
            it = state.windows.erase(it);
        } else {
            ++it;
        }
    }
}

bool WindowTable::SetProperty(HWND window, std::string_view name, LONG_PTR data)
{
    auto& state = State();
    std::unique_lock lock(state.mutex);
    const auto found = state.windows.find(window);
    if (found == state.windows.end())
        return false;
    auto& properties = found->second->properties;
    if (const auto property = properties.find(name); property != properties.end())
        property->second = data;
    else
        properties.emplace(std::string(name), data);
    return true;
}

LONG_PTR WindowTable::Property(HWND window, std::string_view name) const
{
    auto& state = State();
    std::shared_lock lock(state.mutex);
    const auto found = state.windows.find(window);
    if (found == state.windows.end())
        return 0;
    const auto& properties = found->second->properties;
    const auto property = properties.find(name);
    return property == properties.end() ? 0 : property->second;
}

LONG_PTR WindowTable::RemoveProperty(HWND window, std::string_view name)
{
    auto& state = State();
    std::unique_lock lock(state.mutex);
    const auto found = state.windows.find(window);
    if (found == state.windows.end())
        return 0;
    auto& properties = found->second->properties;
    const auto property = properties.find(name);
    if (property == properties.end())
        return 0;
    const LONG_PTR data = property->second;
    properties.erase(property);
    return data;
}

void WindowTable::SetTimer(HWND window, UINT_PTR id, TIMERPROC procedure)
{
    auto& state = State();
    std::unique_lock lock(state.mutex);
    if (procedure != nullptr)
        state.timerProcedures.insert(procedure);
    if (const auto found = state.windows.find(window); found != state.windows.end())
        found->second->timers[id] = procedure;
}

bool WindowTable::KillTimer(HWND window, UINT_PTR id)
{
    auto& state = State();
    std::unique_lock lock(state.mutex);
    const auto found = state.windows.find(window);
    return found != state.windows.end() && found->second->timers.erase(id) > 0;
}

std::optional<TIMERPROC> WindowTable::Timer(HWND window, UINT_PTR id) const
{
    auto& state = State();
    std::shared_lock lock(state.mutex);
    const auto found = state.windows.find(window);
    if (found == state.windows.end())
        return std::nullopt;
    const auto timer = found->second->timers.find(id);
    if (timer == found->second->timers.end())
        return std::nullopt;
    return timer->second;
}

void WindowTable::NoteProcedure(WNDPROC procedure)
{
    auto& state = State();
    std::unique_lock lock(state.mutex);
    state.procedures.insert(procedure);
}

bool WindowTable::IsKnownProcedure(WNDPROC procedure) const
{
    auto& state = State();
    std::shared_lock lock(state.mutex);
    return state.procedures.contains(procedure);
}

void WindowTable::NoteTimerProcedure(TIMERPROC procedure)
{
    auto& state = State();
    std::unique_lock lock(state.mutex);
    state.timerProcedures.insert(procedure);
}

bool WindowTable::IsKnownTimerProcedure(TIMERPROC procedure) const
{
    auto& state = State();
    std::shared_lock lock(state.mutex);
    return state.timerProcedures.contains(procedure);
}

}

}  // namespace pondmark
