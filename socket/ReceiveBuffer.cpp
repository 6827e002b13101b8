#include "socket/ReceiveBuffer_p.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace pondmark::detail {

std::span<const std::uint8_t> ReceiveBuffer::Held() const noexcept
{
    return std::span<const std::uint8_t>(m_storage).subspan(m_begin, Size());
}

std::span<std::uint8_t> ReceiveBuffer::ReadRoom(std::size_t length)
{
    std::span<std::uint8_t> room = ReadyRoom(length);
    if (room.empty() && m_readsComeFull)
        room = Room(length);
    if (room.empty()) {
        // The append that follows the read must find its capacity made: once the bytes have
        // been read, nothing may fail to take them. Capacity only, nothing zero-filled.
        MakeSpaceFor(length);
        if (m_scratchLength < length) {
            m_scratch = std::make_unique_for_overwrite<std::uint8_t[]>(length);
            m_scratchLength = length;
        }
    }
    m_readLength = length;
    m_readIntoScratch = room.empty();
    if (!m_readIntoScratch)
        return room;
    return { m_scratch.get(), length };
}

void ReceiveBuffer::CommitRead(std::size_t count) noexcept
{
    count = std::min(count, m_readLength);
    m_readsComeFull = 2 * count >= m_readLength;
    if (m_readIntoScratch)
        Append(std::span<const std::uint8_t>(m_scratch.get(), count));
    else
        m_end += count;
}

std::span<std::uint8_t> ReceiveBuffer::ReadyRoom(std::size_t length) noexcept
{
    if (m_storage.size() - m_end < length)
        return {};
    return std::span<std::uint8_t>(m_storage).subspan(m_end, length);
}

std::span<std::uint8_t> ReceiveBuffer::Room(std::size_t length)
{
    MakeSpaceFor(length);
    // Within the capacity this neither moves the storage nor touches what is held; only room
    // that no read has had yet is zero-filled.
    if (m_storage.size() < m_end + length)
        m_storage.resize(m_end + length);
    return std::span<std::uint8_t>(m_storage).subspan(m_end, length);
}

void ReceiveBuffer::Append(std::span<const std::uint8_t> bytes) noexcept
{
    if (bytes.empty())
        return;
    // ReadRoom made the capacity, so neither of these allocates.
    // Into the room already made first; the rest is constructed from the bytes themselves.
    const std::size_t ready = std::min(m_storage.size() - m_end, bytes.size());
    if (ready != 0)
        std::memcpy(m_storage.data() + m_end, bytes.data(), ready);
    m_storage.insert(m_storage.end(), bytes.begin() + static_cast<std::ptrdiff_t>(ready), bytes.end());
    m_end += bytes.size();
}

void ReceiveBuffer::MakeSpaceFor(std::size_t length)
{
    if (m_storage.capacity() - m_end >= length)
        return;
    const std::size_t held = Size();
    if (m_storage.capacity() - held >= length && 2 * held <= m_storage.capacity()) {
        // Takes from the front left enough room there. Moving the held bytes down is a copy of
        // them, so it is done only while they fill at most half the storage.
        std::memmove(m_storage.data(), m_storage.data() + m_begin, held);
    } else {
        // Only the held bytes are carried into the new storage, not the room around them.
        std::vector<std::uint8_t> grown;
        grown.reserve(std::max(held + length, 2 * m_storage.capacity()));
        grown.insert(grown.end(), m_storage.begin() + static_cast<std::ptrdiff_t>(m_begin),
                     m_storage.begin() + static_cast<std::ptrdiff_t>(m_end));
        m_storage = std::move(grown);
    }
    m_begin = 0;
    m_end = held;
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
    if (m_begin != 0 || 2 * m_end < m_storage.capacity()) {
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
    *this = ReceiveBuffer();
}

}  // namespace pondmark::detail
