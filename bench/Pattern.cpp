#include "bench/Pattern.h"

#include <algorithm>
#include <cstring>

namespace bench {

const std::vector<std::uint8_t>& PatternBlock()
{
    static const std::vector<std::uint8_t> block = [] {
        std::vector<std::uint8_t> bytes(kPatternPeriod);
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (auto& byte : bytes) {
            // xorshift64*: cheap, and no two neighbouring periods of a shifted copy line up.
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            byte = static_cast<std::uint8_t>((state * 0x2545F4914F6CDD1DULL) >> 56);
        }
        return bytes;
    }();
    return block;
}

std::span<const std::uint8_t> PatternAt(std::uint64_t offset, std::size_t limit)
{
    const auto& block = PatternBlock();
    const auto start = static_cast<std::size_t>(offset % kPatternPeriod);
    return std::span(block).subspan(start, std::min(limit, kPatternPeriod - start));
}

bool PatternChecker::Check(std::span<const std::uint8_t> bytes) noexcept
{
    const auto& block = PatternBlock();
    while (m_intact && !bytes.empty()) {
        const auto start = static_cast<std::size_t>(m_received % kPatternPeriod);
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
