#pragma once

// A handle table with a lock of its own around each operation, for an owner that needs
// nothing else done under that lock. Values are handed out as copies (a shared pointer, say),
// since a reference would outlive the lock.

#include "platform/posix/HandleTable.h"

#include <concepts>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pondmark {

namespace posix {

template<std::signed_integral Handle, std::copyable Value>
class LockedHandleTable {
public:
    explicit LockedHandleTable(Handle first, Handle last = std::numeric_limits<Handle>::max()) noexcept
        : m_table(first, last)
    {
    }

    // As HandleTable::AddWith; `make` runs under the lock.
    template<std::invocable<Handle> Make>
    [[nodiscard]] std::optional<Handle> AddWith(Make&& make)
    {
        const std::lock_guard lock(m_mutex);
        return m_table.AddWith(std::forward<Make>(make));
    }

    [[nodiscard]] std::optional<Value> Find(Handle handle) const
    {
        const std::lock_guard lock(m_mutex);
        const Value* const found = m_table.Find(handle);
        return found == nullptr ? std::nullopt : std::optional<Value>(*found);
    }

    std::optional<Value> Remove(Handle handle)
    {
        const std::lock_guard lock(m_mutex);
        return m_table.Remove(handle);
    }

    [[nodiscard]] std::vector<Value> TakeAll()
    {
        const std::lock_guard lock(m_mutex);
        return m_table.TakeAll();
    }

    [[nodiscard]] std::size_t Size() const
    {
        const std::lock_guard lock(m_mutex);
        return m_table.Size();
    }

private:
    mutable std::mutex m_mutex;
    HandleTable<Handle, Value> m_table;
};

}

}  // namespace pondmark
