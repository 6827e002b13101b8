// inet_addr and the byte order helpers: pure functions, no system headers (the C library
// defines htons and friends as macros, which would rewrite these definitions).

#include "platform/winsock/Winsock.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pondmark {

namespace winsock {

namespace {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
constexpr bool kNativeIsNetworkOrder = std::endian::native == std::endian::big;

constexpr std::uint16_t Swap16(std::uint16_t value) noexcept
{
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

constexpr std::uint32_t Swap32(std::uint32_t value) noexcept
{
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

constexpr int DigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// One part: decimal, octal (leading 0) or hex (0x); nothing else, and no more than 32 bits.
std::optional<std::uint32_t> ParsePart(std::string_view part) noexcept
{
    if (part.empty())
        return std::nullopt;
    unsigned base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
        if (part.empty())
            return std::nullopt;
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        const auto digit = static_cast<unsigned>(DigitValue(c));
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}

u_long inet_addr(const char* text)
{
    if (text == nullptr)
        return INADDR_NONE;
    std::string_view rest(text);
    std::array<std::uint32_t, 4> parts {};
    std::size_t count = 0;
    for (;;) {
        const auto dot = rest.find('.');
        if (count == parts.size())
            return INADDR_NONE;
        const auto part = ParsePart(rest.substr(0, dot));
        if (!part)
            return INADDR_NONE;
        parts[count++] = *part;
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    // The last part fills the bytes that the earlier ones leave: a.b.c takes c as 16 bits,
    // a.b takes b as 24 bits, a alone is all 32.
    std::uint32_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF)
            return INADDR_NONE;
        address |= parts[i] << (24 - 8 * i);
    }
    const auto lastBits = 8 * (5 - count);
    const auto last = parts[count - 1];
    if (lastBits < 32 && last >= (std::uint32_t { 1 } << lastBits))
        return INADDR_NONE;
    address |= last;
    return htonl(address);
}

u_short htons(u_short value) noexcept
{
    return kNativeIsNetworkOrder ? value : Swap16(value);
}

u_short ntohs(u_short value) noexcept
{
    return htons(value);
}

u_long htonl(u_long value) noexcept
{
    return kNativeIsNetworkOrder ? value : Swap32(value);
}

u_long ntohl(u_long value) noexcept
{
    return htonl(value);
}

}

}  // namespace pondmark
