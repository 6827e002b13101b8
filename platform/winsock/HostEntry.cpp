/*
 * Packs a resolved host into one flat buffer as a hostent whose pointers lead back into that same
 * buffer. The full size, the number of addresses that fit and the offsets the writer fills all
 * come from one layout calculation, so an entry accepted by the fit check stays within the given
 * length. The pointers are absolute, so a finished entry is valid only where it was written:
 * copying its bytes elsewhere leaves them pointing at the old buffer.
 */
#include "platform/winsock/HostEntry_p.h"

#include "platform/winsock/Winsock.h"

#include <algorithm>
#include <cstring>

namespace pondmark {

namespace winsock::detail {

namespace {

constexpr std::size_t AlignUp(std::size_t offset) noexcept
{
    constexpr std::size_t alignment = alignof(char*);
    return (offset + alignment - 1) / alignment * alignment;
}

// Each address takes its place in the list and its four bytes.
constexpr std::size_t kBytesPerAddress = sizeof(char*) + sizeof(std::uint32_t);

struct Layout {
    std::size_t aliases { 0 };
    std::size_t list { 0 };
    std::size_t addresses { 0 };
    std::size_t name { 0 };
    std::size_t size { 0 };
};

// With 8-byte pointers and a 32-byte hostent, two addresses and a 9-character name give aliases
// 32, list 40, addresses 64 (two pointers and the closing null), name 72 and size 82.
Layout LayoutOf(std::size_t addressCount, std::size_t nameLength) noexcept
{
    Layout layout;
    layout.aliases = AlignUp(sizeof(hostent));
    layout.list = layout.aliases + sizeof(char*);
    layout.addresses = layout.list + (addressCount + 1) * sizeof(char*);
    layout.name = layout.addresses + addressCount * sizeof(std::uint32_t);
    layout.size = layout.name + nameLength + 1;
    return layout;
}

void WritePointer(char* buffer, std::size_t offset, char* pointer) noexcept
{
    std::memcpy(buffer + offset, &pointer, sizeof pointer);
}

}

std::size_t HostEntrySize(const HostInfo& host) noexcept
{
    return LayoutOf(host.addresses.size(), host.name.size()).size;
}

std::optional<std::size_t> AddressesThatFit(const HostInfo& host, std::size_t length) noexcept
{
    // A host without addresses has no first address to keep: its entry has the empty list.
    const std::size_t least = std::min<std::size_t>(host.addresses.size(), 1);
    const auto used = LayoutOf(least, host.name.size()).size;
    if (used > length)
        return std::nullopt;
    // The division counts only whole further addresses. In the same setting one address needs 70
    // bytes, so a 90-byte buffer has 20 left, room for one more at 12 bytes each: two in all.
    return least + std::min(host.addresses.size() - least, (length - used) / kBytesPerAddress);
}

std::optional<std::size_t> WriteHostEntry(const HostInfo& host, char* buffer, std::size_t length) noexcept
{
    if (buffer == nullptr)
        return std::nullopt;
    const auto count = AddressesThatFit(host, length);
    if (!count)
        return std::nullopt;
    const auto layout = LayoutOf(*count, host.name.size());
    // Clears only the bytes the entry uses; whatever the caller has beyond them stays untouched.
    std::memset(buffer, 0, layout.size);

    hostent entry {};
    entry.h_name = buffer + layout.name;
    entry.h_aliases = reinterpret_cast<char**>(buffer + layout.aliases);
    entry.h_addrtype = static_cast<std::int16_t>(AF_INET);
    entry.h_length = static_cast<std::int16_t>(sizeof(std::uint32_t));
    entry.h_addr_list = reinterpret_cast<char**>(buffer + layout.list);
    std::memcpy(buffer, &entry, sizeof entry);

    WritePointer(buffer, layout.aliases, nullptr);
    for (std::size_t i = 0; i < *count; ++i) {
        const auto offset = layout.addresses + i * sizeof(std::uint32_t);
        std::memcpy(buffer + offset, &host.addresses[i], sizeof(std::uint32_t));
        WritePointer(buffer, layout.list + i * sizeof(char*), buffer + offset);
    }
    WritePointer(buffer, layout.list + *count * sizeof(char*), nullptr);
    std::memcpy(buffer + layout.name, host.name.c_str(), host.name.size() + 1);
    return count;
}

}

}  // namespace pondmark
