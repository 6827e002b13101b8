#pragma once

// The name of a window's router property: the decimal text of the window's handle, with a
// leading minus sign when negative, no leading zeros and no blanks.

#include "platform/win32/Win32Types.h"

#include <array>
#include <charconv>
#include <string_view>

namespace pondmark {

namespace detail {

// Holds the name in place, so that the per-message lookup allocates nothing.
class RouterPropertyName {
public:
    // The empty name, which no router property has.
    constexpr RouterPropertyName() noexcept = default;
    explicit RouterPropertyName(win32::HWND window) noexcept
    {
        const auto [end, error] = std::to_chars(m_text.data(), m_text.data() + m_text.size(), window);
        (void)error;  // a 32-bit number always fits in 11 characters
        m_length = static_cast<std::size_t>(end - m_text.data());
    }

    [[nodiscard]] std::string_view View() const noexcept { return { m_text.data(), m_length }; }

private:
    std::array<char, 12> m_text {};
    std::size_t m_length { 0 };
};

}  // namespace detail

}  // namespace pondmark
