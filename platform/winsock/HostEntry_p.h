#pragma once

// A host entry laid out in one caller's buffer: the hostent at the start, then its alias list,
// its address list, the addresses and the name, every pointer pointing inside the buffer.
// The pointer lists sit at pointer-aligned offsets from the start; everything is written with
// memcpy, so a buffer of any alignment takes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winsock::detail {

struct HostInfo {
    std::string name;
    std::vector<std::uint32_t> addresses;  // network byte order
};

// The bytes the entry needs.
[[nodiscard]] std::size_t HostEntrySize(const HostInfo& host) noexcept;
// Writes the entry; false, with nothing written, when it does not fit in `length` bytes.
[[nodiscard]] bool WriteHostEntry(const HostInfo& host, char* buffer, std::size_t length) noexcept;

}
