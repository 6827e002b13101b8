/*
 * Flattens a host's name and IPv4 addresses into a single block supplied by the caller. LayoutOf
 * works out the offsets, and both the size query and the writer go through it, so a non-null
 * buffer of the reported size is one the writer accepts. Nothing is kept between calls.
 */
#include "platform/winsock/HostEntry_p.h"

#include "platform/winsock/Winsock.h"

#include <cstring>

namespace winsock::detail {

namespace {

// Rounds up to a multiple of the pointer alignment: with 8, an offset of 33 becomes 40 and 32
// stays 32.
constexpr std::size_t AlignUp(std::size_t offset) noexcept
{
    constexpr std::size_t alignment = alignof(char*);
    return (offset + alignment - 1) / alignment * alignment;
}

struct Layout {
    std::size_t aliases { 0 };
    std::size_t list { 0 };
    std::size_t addresses { 0 };
    std::size_t name { 0 };
    std::size_t size { 0 };
};

// Each offset builds on the one before, so the order here is the order in memory. With a 32-byte
// hostent, 8-byte pointers, two addresses and the name "pc": aliases 32, list 40, addresses 64,
// name 72, size 75.
Layout LayoutOf(const HostInfo& host) noexcept
{
    Layout layout;
    layout.aliases = AlignUp(sizeof(hostent));
    layout.list = layout.aliases + sizeof(char*);
    // One slot more than there are addresses, for the null pointer that ends the list.
    layout.addresses = layout.list + (host.addresses.size() + 1) * sizeof(char*);
    layout.name = layout.addresses + host.addresses.size() * sizeof(std::uint32_t);
    layout.size = layout.name + host.name.size() + 1;
    return layout;
}

void WritePointer(char* buffer, std::size_t offset, char* pointer) noexcept
{
    std::memcpy(buffer + offset, &pointer, sizeof pointer);
}

}

std::size_t HostEntrySize(const HostInfo& host) noexcept
{
    return LayoutOf(host).size;
}

bool WriteHostEntry(const HostInfo& host, char* buffer, std::size_t length) noexcept
{
    const auto layout = LayoutOf(host);
    if (buffer == nullptr || layout.size > length)
        return false;
    std::memset(buffer, 0, layout.size);

    hostent entry {};
    entry.h_name = buffer + layout.name;
    entry.h_aliases = reinterpret_cast<char**>(buffer + layout.aliases);
    entry.h_addrtype = static_cast<std::int16_t>(AF_INET);
    entry.h_length = static_cast<std::int16_t>(sizeof(std::uint32_t));
    entry.h_addr_list = reinterpret_cast<char**>(buffer + layout.list);
    std::memcpy(buffer, &entry, sizeof entry);

    WritePointer(buffer, layout.aliases, nullptr);
    for (std::size_t i = 0; i < host.addresses.size(); ++i) {
        const auto offset = layout.addresses + i * sizeof(std::uint32_t);
        std::memcpy(buffer + offset, &host.addresses[i], sizeof(std::uint32_t));
        WritePointer(buffer, layout.list + i * sizeof(char*), buffer + offset);
    }
    WritePointer(buffer, layout.list + host.addresses.size() * sizeof(char*), nullptr);
    // Takes the terminator along; LayoutOf counted that byte.
    std::memcpy(buffer + layout.name, host.name.c_str(), host.name.size() + 1);
    return true;
}

}
