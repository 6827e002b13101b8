/*
 * Builds one period of bytes and treats a stream as that block repeated, so a position modulo the
 * period finds its byte for both sender and receiver.
 */
#include "bench/Pattern.h"

#include "tests/support/BytePattern.h"

#include <algorithm>
#include <cstring>

namespace pondmark {

namespace bench {

const std::vector<std::uint8_t>& PatternBlock()
{
    static const std::vector<std::uint8_t> block = [] {
        std::vector<std::uint8_t> bytes(kPatternPeriod);
        testsupport::PatternStream(1).Fill(bytes);
        return bytes;
    }();
    return block;
}

std::span<const std::uint8_t> PatternAt(std::uint64_t offset, std::size_t limit)
{
    const auto& block = PatternBlock();
    const auto start = static_cast<std::size_t>(offset % kPatternPeriod);
    // Stops at the block's end: offset 1048570 with a limit of 10 gives 3 bytes, and the next
    // piece starts at the block's first byte.
    return std::span(block).subspan(start, std::min(limit, kPatternPeriod - start));
}

bool PatternChecker::Check(std::span<const std::uint8_t> bytes) noexcept
{
    const auto& block = PatternBlock();
    while (m_intact && !bytes.empty()) {
        const auto start = static_cast<std::size_t>(m_received % kPatternPeriod);
        // Bytes that cross the period's end are compared in steps, as memcmp must not run past the
        // block.
        const std::size_t count = std::min(bytes.size(), kPatternPeriod - start);
        if (std::memcmp(bytes.data(), block.data() + start, count) != 0)
            m_intact = false;
        else
            m_received += count;
        bytes = bytes.subspan(count);
    }
    return m_intact;
}

}

}  // namespace pondmark
