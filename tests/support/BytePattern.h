#pragma once

// Reproducible bytes for transfers: the receiver checks what came against the same stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace testsupport {

// A reproducible byte stream that covers every byte value; the same seed gives the same bytes.
class PatternStream {
public:
    explicit PatternStream(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) { }
    void Fill(std::span<char> out);
    void Fill(std::span<std::uint8_t> out);

private:
    [[nodiscard]] std::uint8_t Next() noexcept;

    std::uint64_t m_state;
};

// The first `length` bytes of the pattern stream for `seed`.
[[nodiscard]] std::string Pattern(std::size_t length, std::uint64_t seed = 1);

}
