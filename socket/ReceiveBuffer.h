#pragma once

// The bytes a connection has received and not yet given out. A take of everything can hand the
// storage over as the byte array a Variant holds instead of copying it.
//
// The storage is the Variant's own type, std::vector<std::uint8_t> (storage of any other type,
// one with a default-initialising allocator say, could become a Variant only by a copy). Its
// elements are constructed before a read may fill them, and constructing means zero-filling.
// So there are two ways in: a read straight into the storage (Room, ReadyRoom), for a stream of
// full reads, where a zero-fill costs less than a copy and each take hands the storage over; and
// a read into the reader's own scratch block, whose pages only a read's bytes touch, appended
// after it (Append), for small reads, so that a connection that receives small messages does not
// keep a zero-filled read's worth of memory. The held bytes are [begin, end) of the storage: a
// partial take only moves begin, and the held bytes move to the front only when room is needed.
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

    // `length` writable bytes right after the held ones that the storage has already made, for one
    // read to fill, or an empty span where there are fewer; valid until the next call that changes
    // the buffer. Nothing is moved, grown or cleared for it.
    [[nodiscard]] std::span<std::uint8_t> ReadyRoom(std::size_t length) noexcept;
    // The same, made where it is not there: by moving the held bytes to the front (while they fill
    // at most half the capacity) or by growing the capacity (at least doubling it), and by
    // zero-filling only room that no read has had yet.
    [[nodiscard]] std::span<std::uint8_t> Room(std::size_t length);
    // The first `count` bytes of the room given by ReadyRoom or Room are now held.
    void Commit(std::size_t count) noexcept;
    // Appends a copy of `bytes`: into the room already made, then by growing the storage (at least
    // doubling its capacity) or by moving the held bytes to the front while they fill at most half
    // of it; never by zero-filling room that the bytes then overwrite.
    void Append(std::span<const std::uint8_t> bytes);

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
    // Capacity for `length` bytes after the held ones, by a move to the front or by growth.
    void MakeSpaceFor(std::size_t length);

    std::vector<std::uint8_t> m_storage;
    std::size_t m_begin { 0 };
    std::size_t m_end { 0 };
};
