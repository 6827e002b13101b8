#include "socket/ReceiveBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

std::span<const std::uint8_t> ReceiveBuffer::Held() const noexcept
{
    return std::span<const std::uint8_t>(m_storage).subspan(m_begin, Size());
}

std::span<std::uint8_t> ReceiveBuffer::Room(std::size_t length)
{
    if (m_storage.size() - m_end < length && m_begin > 0) {
        // Bytes taken from the front left room there: move what is held down to it.
        const std::size_t held = Size();
        std::memmove(m_storage.data(), m_storage.data() + m_begin, held);
        m_begin = 0;
        m_end = held;
    }
    if (m_storage.size() - m_end < length) {
        // Only the held bytes are carried into the new storage; the old room is not copied.
        const std::size_t grown = std::max(m_end + length, 2 * m_storage.size());
        m_storage.resize(m_end);
        m_storage.reserve(grown);
        m_storage.resize(grown);
    }
    return std::span<std::uint8_t>(m_storage).subspan(m_end, length);
}

void ReceiveBuffer::Commit(std::size_t count) noexcept
{
    m_end += std::min(count, m_storage.size() - m_end);
}

std::vector<std::uint8_t> ReceiveBuffer::Copy(std::size_t count) const
{
    const auto held = Held().first(std::min(count, Size()));
    return { held.begin(), held.end() };
}

void ReceiveBuffer::Drop(std::size_t count) noexcept
{
    m_begin += std::min(count, Size());
    if (m_begin == m_end) {
        // Empty again: the next read starts at the front, in the room already there.
        m_begin = 0;
        m_end = 0;
    }
}

std::vector<std::uint8_t> ReceiveBuffer::TakeAll()
{
    if (m_begin != 0 || 2 * m_end < m_storage.size()) {
        std::vector<std::uint8_t> taken = Copy(Size());
        Drop(Size());
        return taken;
    }
    // Shrinking the size keeps the allocation and writes nothing.
    m_storage.resize(m_end);
    m_end = 0;
    return std::exchange(m_storage, {});
}

void ReceiveBuffer::Clear() noexcept
{
    m_storage = {};
    m_begin = 0;
    m_end = 0;
}
