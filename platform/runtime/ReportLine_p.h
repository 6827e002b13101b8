#pragma once

// The default error report's line, the same on every platform: made in a fixed buffer, without
// allocating, so that a report out of memory still has its line.

#include "platform/runtime/ErrorReport.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace pondmark {

namespace runtime::detail {

class ReportLine {
public:
    // "Pondmark: an error left WHERE: DESCRIPTION", " (run-time error N)" after a run-time
    // error's, cut to StandardErrorReport::kMostLineLength bytes with its newline, control
    // characters as blanks. The view is good while the ReportLine lives.
    [[nodiscard]] std::string_view Make(const TrappedError& error) noexcept;

private:
    // Appends `text`, its control characters as blanks, leaving at least `keep` bytes free
    // after it (and the newline); what does not fit is cut off and shown by an ellipsis.
    void Append(std::string_view text, std::size_t keep = 0) noexcept;
    [[nodiscard]] std::size_t Room() const noexcept { return m_text.size() - 1 - m_size; }

    std::array<char, StandardErrorReport::kMostLineLength> m_text {};
    std::size_t m_size { 0 };
};

}

}  // namespace pondmark
