#pragma once

// One peer's stream of random bytes: the same seed gives the same bytes, however they are cut,
// so a receiver checks what comes back against its own copy of the stream.

#include <cstddef>
#include <cstdint>
#include <random>

namespace pondmark {

namespace reliability {

class ByteStream {
public:
    explicit ByteStream(std::uint64_t seed) : m_random(seed) { }
    void Fill(char* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (m_left == 0) {
                m_word = m_random();
                m_left = 8;
            }
            bytes[i] = static_cast<char>(m_word & 0xFF);
            m_word >>= 8;
            --m_left;
        }
    }

private:
    std::mt19937_64 m_random;
    std::uint64_t m_word { 0 };
    int m_left { 0 };
};

}

}  // namespace pondmark
