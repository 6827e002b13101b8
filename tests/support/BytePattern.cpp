/*
 * Turns a seed into repeatable bytes by stepping a 64-bit state once for each byte.
 */
#include "tests/support/BytePattern.h"

namespace testsupport {

std::uint8_t PatternStream::Next() noexcept
{
    // xorshift64*: cheap, and every byte value turns up.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    // Takes the top eight bits of the product; the stored state stays unmultiplied.
    return static_cast<std::uint8_t>((m_state * 0x2545F4914F6CDD1DULL) >> 56);
}

void PatternStream::Fill(std::span<char> out)
{
    for (char& byte : out)
        byte = static_cast<char>(Next());
}

void PatternStream::Fill(std::span<std::uint8_t> out)
{
    for (auto& byte : out)
        byte = Next();
}

std::string Pattern(std::size_t length, std::uint64_t seed)
{
    std::string bytes(length, '\0');
    // The temporary stream starts afresh, so equal arguments give equal strings.
    PatternStream(seed).Fill(std::span<char>(bytes));
    return bytes;
}

}
