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

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pondmark::detail {

class ReceiveBuffer {
public:
    [[nodiscard]] std::size_t Size() const noexcept { return m_end - m_begin; }
    [[nodiscard]] std::span<const std::uint8_t> Held() const noexcept;

    // Room for one read of `length` bytes, valid until the next call that changes the buffer:
    // in the storage where it has the room already or while reads come full, else the scratch
    // block (see above), with the storage's capacity for its bytes made too. May throw
    // std::bad_alloc, and then has changed nothing that is held.
    [[nodiscard]] std::span<std::uint8_t> ReadRoom(std::size_t length);
    // The read into ReadRoom's room took its first `count` bytes, which are now held. Never
    // fails: ReadRoom made all the room it needs.
    void CommitRead(std::size_t count) noexcept;

    // A copy of the first `count` held bytes (at most Size()).
    [[nodiscard]] std::vector<std::uint8_t> Copy(std::size_t count) const;
    // Drops the first `count` held bytes (at most Size()).
    void Drop(std::size_t count) noexcept;
    // Takes every held byte. The storage itself goes when the held bytes start it and fill at
    // least half its capacity, so a handed-over array wastes no more than a vector's own
    // growth; a smaller take is copied, and the storage stays for the next read.
    [[nodiscard]] std::vector<std::uint8_t> TakeAll();

    // Drops every held byte and lets the storage and the scratch block go.
    void Clear() noexcept;

private:
    // `length` writable bytes right after the held ones that the storage has already made, or an
    // empty span where there are fewer. Nothing is moved, grown or cleared for it.
    [[nodiscard]] std::span<std::uint8_t> ReadyRoom(std::size_t length) noexcept;
    // The same, made where it is not there, zero-filling only room that no read has had yet.
    [[nodiscard]] std::span<std::uint8_t> Room(std::size_t length);
    // Appends a copy of `bytes` into capacity made before, never zero-filling room that the
    // bytes then overwrite.
    void Append(std::span<const std::uint8_t> bytes) noexcept;
    // Capacity for `length` bytes after the held ones: by moving the held bytes to the front
    // (while they fill at most half the capacity) or by growing it (at least doubling it).
    void MakeSpaceFor(std::size_t length);

    std::vector<std::uint8_t> m_storage;
    std::size_t m_begin { 0 };
    std::size_t m_end { 0 };
    // Allocated for overwrite, so that its pages are touched only as far as reads reach.
    std::unique_ptr<std::uint8_t[]> m_scratch;
    std::size_t m_scratchLength { 0 };
    // The last ReadRoom's length and where it went, and whether the last read took at least half
    // its room.
    std::size_t m_readLength { 0 };
    bool m_readIntoScratch { false };
    bool m_readsComeFull { false };
};

}  // namespace pondmark::detail
