#include "platform/runtime/ReportLine_p.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace pondmark {

namespace runtime::detail {

namespace {

constexpr std::string_view kEllipsis = "...";

// " (run-time error N)", or nothing for another exception.
class NumberSuffix {
public:
    explicit NumberSuffix(std::int32_t number) noexcept
    {
        if (number == 0)
            return;
        constexpr std::string_view head = " (run-time error ";
        std::copy(head.begin(), head.end(), m_text.begin());
        char* end = std::to_chars(m_text.data() + head.size(), m_text.data() + m_text.size() - 1, number).ptr;
        *end++ = ')';
        m_size = static_cast<std::size_t>(end - m_text.data());
    }
    [[nodiscard]] std::string_view View() const noexcept { return { m_text.data(), m_size }; }

private:
    std::array<char, 40> m_text {};
    std::size_t m_size { 0 };
};

}

std::string_view ReportLine::Make(const TrappedError& error) noexcept
{
    const NumberSuffix suffix(error.number);
    Append("Pondmark: an error left ");
    Append(error.where, suffix.View().size() + 2);
    Append(": ", suffix.View().size());
    Append(error.description, suffix.View().size());
    Append(suffix.View());
    m_text[m_size++] = '\n';
    return { m_text.data(), m_size };
}

void ReportLine::Append(std::string_view text, std::size_t keep) noexcept
{
    const std::size_t room = Room() > keep ? Room() - keep : 0;
    const bool cut = text.size() > room;
    const std::size_t count = cut ? (room > kEllipsis.size() ? room - kEllipsis.size() : 0) : text.size();
    for (const char c : text.substr(0, count))
        m_text[m_size++] = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    if (cut) {
        for (const char c : kEllipsis.substr(0, room - count))
            m_text[m_size++] = c;
    }
}

}

}  // namespace pondmark
