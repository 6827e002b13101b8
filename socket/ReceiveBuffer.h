#pragma once

// The bytes a connection has received and not yet given out. Reads go straight into the
// buffer's own storage, and a take of everything can hand that storage over as the byte array
// a Variant holds instead of copying it.
//
// The storage is the Variant's own type, std::vector<std::uint8_t> (storage of any other type,
// one with a default-initialising allocator say, could become a Variant only by a copy). Its
// elements are constructed before a read may fill them, so room is zero-filled the first time
// a read needs it, and then reused read after read without being cleared again; the capacity
// grows geometrically, the zero-filled part only as far as reads reach. The held bytes are
// [begin, end) of the storage: a partial take only moves begin, and the held bytes move to the
// front only when a read needs the room.
//
// Not guarded: the owner holds its lock around every call. Part of clsWinSock's layout, not an
// interface of its own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ReceiveBuffer {
public:
    [[nodiscard]] std::size_t Size() const noexcept { return m_end - m_begin; }
    [[nodiscard]] std::span<const std::uint8_t> Held() const noexcept;

    // At least `length` writable bytes right after the held ones, for one read to fill; valid
    // until the next call that changes the buffer. Made by moving the held bytes to the front
    // (while they fill at most half the capacity) or by growing the capacity (at least doubling
    // it), never by clearing room already there.
    [[nodiscard]] std::span<std::uint8_t> Room(std::size_t length);
    // The first `count` bytes of the room given by Room are now held.
    void Commit(std::size_t count) noexcept;

    // A copy of the first `count` held bytes (at most Size()).
    [[nodiscard]] std::vector<std::uint8_t> Copy(std::size_t count) const;
    // Drops the first `count` held bytes (at most Size()).
    void Drop(std::size_t count) noexcept;
    // Takes every held byte. The storage itself goes when the held bytes start it and fill at
    // least half its capacity, so a handed-over array wastes no more than a vector's own
    // growth; a smaller take is copied, and the storage stays for the next read.
    [[nodiscard]] std::vector<std::uint8_t> TakeAll();

    // Drops every held byte and lets the storage go.
    void Clear() noexcept;

private:
    std::vector<std::uint8_t> m_storage;
    std::size_t m_begin { 0 };
    std::size_t m_end { 0 };
};
