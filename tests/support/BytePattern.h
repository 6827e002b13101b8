#pragma once

// Reproducible bytes for transfers: the receiver checks what came against the same stream.
// Header only, so that the benchmarks can use it without the test support library.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pondmark {

namespace testsupport {

// A reproducible byte stream that covers every byte value; the same seed gives the same bytes.
class PatternStream {
public:
    explicit PatternStream(std::uint64_t seed) noexcept : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) { }

    [[nodiscard]] std::uint8_t Next() noexcept
    {
        // xorshift64*: cheap, and every byte value turns up.
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return static_cast<std::uint8_t>((m_state * 0x2545F4914F6CDD1DULL) >> 56);
    }
    void Fill(std::span<char> out) noexcept
    {
        for (char& byte : out)
            byte = static_cast<char>(Next());
    }
    void Fill(std::span<std::uint8_t> out) noexcept
    {
        for (auto& byte : out)
            byte = Next();
    }

private:
    std::uint64_t m_state;
};

// The first `length` bytes of the pattern stream for `seed`.
[[nodiscard]] inline std::string Pattern(std::size_t length, std::uint64_t seed = 1)
{
    std::string bytes(length, '\0');
    PatternStream(seed).Fill(std::span<char>(bytes));
    return bytes;
}

}

}  // namespace pondmark
