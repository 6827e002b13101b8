#pragma once

// The bytes that the bulk transfers carry: a pseudo-random block repeated end to end, so that
// a receiver can check every byte against its position in the stream. The period is a prime
// just under 1 MiB, so that a lost, doubled or reordered piece of any usual size shows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pondmark {

namespace bench {

inline constexpr std::size_t kPatternPeriod = 1048573;

// One period of the pattern; the same bytes on every call.
[[nodiscard]] const std::vector<std::uint8_t>& PatternBlock();

// The pattern's bytes from stream position `offset` on, as much as fits in one period: the
// sender's next piece (at most `limit` bytes).
[[nodiscard]] std::span<const std::uint8_t> PatternAt(std::uint64_t offset, std::size_t limit);

// Checks received bytes against the stream position they were received at.
class PatternChecker {
public:
    // False from the first byte that differs on; the position of that byte is kept.
    bool Check(std::span<const std::uint8_t> bytes) noexcept;
    [[nodiscard]] std::uint64_t Received() const noexcept { return m_received; }
    [[nodiscard]] bool Intact() const noexcept { return m_intact; }

private:
    std::uint64_t m_received { 0 };
    bool m_intact { true };
};

}

}  // namespace pondmark
