#pragma once

// Handles of the layer's own: 32-bit numbers counted upwards from the first of a range and not
// given out again until the count has gone round the whole range, so that a message still
// queued for a closed handle cannot be taken for a newer one. After the count wraps, numbers
// still in use are skipped.
//
// The table has no lock of its own: each owner guards it with the lock that also guards what
// it does around the table.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pondmark {

namespace posix {

template<std::signed_integral Handle, typename Value>
    requires(sizeof(Handle) == sizeof(std::int32_t))
class HandleTable {
public:
    // Handles run from `first` to `last`; 0 and negative numbers are never handles, so that
    // they can mean "none".
    explicit HandleTable(Handle first, Handle last = std::numeric_limits<Handle>::max()) noexcept
        : m_first(first > 0 ? first : 1), m_last(last >= m_first ? last : m_first), m_next(m_first)
    {
    }

    // Stores the value that `make` builds for a new handle and returns the handle; nothing
    // (and `make` not called) when every handle of the range is in use.
    template<std::invocable<Handle> Make>
    [[nodiscard]] std::optional<Handle> AddWith(Make&& make)
    {
        for (std::size_t tries = m_values.size() + 1; tries > 0; --tries) {
            const Handle handle = m_next;
            m_next = handle == m_last ? m_first : static_cast<Handle>(handle + 1);
            if (m_values.contains(handle))
                continue;
            m_values.emplace(handle, std::forward<Make>(make)(handle));
            return handle;
        }
        return std::nullopt;
    }

    [[nodiscard]] std::optional<Handle> Add(Value value)
    {
        return AddWith([&value](Handle) { return std::move(value); });
    }

    // The value of a handle; null when the handle names none. Valid until it is removed.
    [[nodiscard]] Value* Find(Handle handle) noexcept
    {
        const auto found = m_values.find(handle);
        return found == m_values.end() ? nullptr : &found->second;
    }
    [[nodiscard]] const Value* Find(Handle handle) const noexcept
    {
        const auto found = m_values.find(handle);
        return found == m_values.end() ? nullptr : &found->second;
    }
    [[nodiscard]] bool Contains(Handle handle) const noexcept { return m_values.contains(handle); }

    // Takes the value out; nothing when the handle names none. The handle is not given out
    // again before the count comes round to it.
    std::optional<Value> Remove(Handle handle)
    {
        const auto found = m_values.find(handle);
        if (found == m_values.end())
            return std::nullopt;
        std::optional<Value> value(std::move(found->second));
        m_values.erase(found);
        return value;
    }

    // Removes every entry for which `predicate(handle, value)` holds.
    template<typename Predicate>
    void RemoveIf(Predicate predicate)
    {
        std::erase_if(m_values, [&predicate](const auto& entry) { return predicate(entry.first, entry.second); });
    }

    // Takes every value out, for an owner that closes them all.
    [[nodiscard]] std::vector<Value> TakeAll()
    {
        std::vector<Value> values;
        values.reserve(m_values.size());
        for (auto& entry : m_values)
            values.push_back(std::move(entry.second));
        m_values.clear();
        return values;
    }

    [[nodiscard]] std::size_t Size() const noexcept { return m_values.size(); }

private:
    Handle m_first;
    Handle m_last;
    Handle m_next;
    std::unordered_map<Handle, Value> m_values;
};

}

}  // namespace pondmark
