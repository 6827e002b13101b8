#pragma once

// A host entry laid out in one caller's buffer: the hostent at the start, then its alias list,
// its address list, the addresses and the name, every pointer pointing inside the buffer.
// The pointer lists sit at pointer-aligned offsets from the start; everything is written with
// memcpy, so a buffer of any alignment takes it.
//
// An entry larger than its buffer is cut to it. What stays is, in this order: the first
// address (what callers connect to), the name, then as many further addresses as fit, in the
// resolver's order (spares, which few callers read). The name stays whole or is left empty,
// never cut short: a prefix of a name can be the name of another host. The alias list is
// always there, and empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winsock::detail {

struct HostInfo {
    std::string name;
    std::vector<std::uint32_t> addresses;  // network byte order
};

// What an entry cut to its buffer holds of the host.
struct HostEntryCut {
    std::size_t addresses { 0 };  // the first ones of the host's list
    bool withName { false };      // false: the empty name
};

// The bytes the whole entry needs.
[[nodiscard]] std::size_t HostEntrySize(const HostInfo& host) noexcept;
// What an entry in `length` bytes holds; none when not even the first address fits (with the
// empty name).
[[nodiscard]] std::optional<HostEntryCut> CutToFit(const HostInfo& host, std::size_t length) noexcept;
// Writes the entry, cut to `length` bytes as CutToFit says, and answers what it wrote; none,
// with nothing written, when not even the first address fits.
[[nodiscard]] std::optional<HostEntryCut> WriteHostEntry(const HostInfo& host, char* buffer, std::size_t length) noexcept;

}
