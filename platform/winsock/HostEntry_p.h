#pragma once

// A host entry laid out in one caller's buffer: the hostent at the start, then its alias list,
// its address list, the addresses and the name, every pointer pointing inside the buffer.
// The pointer lists sit at pointer-aligned offsets from the start; everything is written with
// memcpy, so a buffer of any alignment takes it.
//
// An entry larger than its buffer is cut to it: it keeps the name, whole, and as many of the
// first addresses as fit, in the resolver's order, at least the first (what callers connect
// to; the rest are spares that few callers read). An entry that cannot hold the name and its
// first address is not written at all: a name cut short, or left empty, would misname the host
// (a prefix of a name can be another host's), and no name the DNS gives comes near that size.
// The alias list is always there, and empty.

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pondmark {

namespace winsock::detail {

struct HostInfo {
    std::string name;
    std::vector<std::uint32_t> addresses;  // network byte order
};

// The bytes the whole entry needs.
[[nodiscard]] PONDMARK_TEST_EXPORT std::size_t HostEntrySize(const HostInfo& host) noexcept;
// How many of the host's addresses an entry in `length` bytes holds; none when it cannot hold the
// name and the first address.
[[nodiscard]] std::optional<std::size_t> AddressesThatFit(const HostInfo& host, std::size_t length) noexcept;
// Writes the entry, cut to `length` bytes, and answers how many addresses it holds; none, with
// nothing written, when it cannot hold the name and the first address.
[[nodiscard]] PONDMARK_TEST_EXPORT std::optional<std::size_t> WriteHostEntry(const HostInfo& host, char* buffer,
                                                                           std::size_t length) noexcept;

}

}  // namespace pondmark
