#include "platform/winsock/HostEntry_p.h"

#include "platform/winsock/Winsock.h"

#include <algorithm>
#include <cstring>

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

std::size_t NameLength(const HostInfo& host, const HostEntryCut& cut) noexcept
{
    return cut.withName ? host.name.size() : 0;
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

std::optional<HostEntryCut> CutToFit(const HostInfo& host, std::size_t length) noexcept
{
    // A host without addresses has no first address to keep: its entry is the empty list.
    HostEntryCut cut { std::min<std::size_t>(host.addresses.size(), 1), false };
    if (LayoutOf(cut.addresses, 0).size > length)
        return std::nullopt;
    cut.withName = LayoutOf(cut.addresses, host.name.size()).size <= length;
    const auto used = LayoutOf(cut.addresses, NameLength(host, cut)).size;
    cut.addresses += std::min(host.addresses.size() - cut.addresses, (length - used) / kBytesPerAddress);
    return cut;
}

std::optional<HostEntryCut> WriteHostEntry(const HostInfo& host, char* buffer, std::size_t length) noexcept
{
    if (buffer == nullptr)
        return std::nullopt;
    const auto cut = CutToFit(host, length);
    if (!cut)
        return std::nullopt;
    const auto nameLength = NameLength(host, *cut);
    const auto layout = LayoutOf(cut->addresses, nameLength);
    std::memset(buffer, 0, layout.size);

    hostent entry {};
    entry.h_name = buffer + layout.name;
    entry.h_aliases = reinterpret_cast<char**>(buffer + layout.aliases);
    entry.h_addrtype = static_cast<std::int16_t>(AF_INET);
    entry.h_length = static_cast<std::int16_t>(sizeof(std::uint32_t));
    entry.h_addr_list = reinterpret_cast<char**>(buffer + layout.list);
    std::memcpy(buffer, &entry, sizeof entry);

    WritePointer(buffer, layout.aliases, nullptr);
    for (std::size_t i = 0; i < cut->addresses; ++i) {
        const auto offset = layout.addresses + i * sizeof(std::uint32_t);
        std::memcpy(buffer + offset, &host.addresses[i], sizeof(std::uint32_t));
        WritePointer(buffer, layout.list + i * sizeof(char*), buffer + offset);
    }
    WritePointer(buffer, layout.list + cut->addresses * sizeof(char*), nullptr);
    // The memset above has written the name's NUL already.
    std::memcpy(buffer + layout.name, host.name.data(), nameLength);
    return cut;
}

}
