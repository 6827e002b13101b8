// Address texts: winsock::inet_addr with any bytes, against a reader of the target's own, and
// the ANSI code page conversion that every host text passes through on its way to it.

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AnsiText.h"
#include "platform/winsock/Winsock.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pondmark {

namespace {

// A reader of its own for what inet_addr takes: one to four parts split at the dots, each
// decimal, octal (a leading 0) or hexadecimal (0x or 0X) with at least one digit and no sign or
// space; every part but the last a byte, the last filling the bytes left. The address in
// network byte order, or nothing.
std::optional<winsock::u_long> ReferenceAddress(std::string_view text)
{
    std::vector<std::uint64_t> parts;
    for (std::size_t begin = 0;;) {
        const std::size_t end = std::min(text.find('.', begin), text.size());
        std::string_view digits = text.substr(begin, end - begin);
        int base = 10;
        if (digits.starts_with("0x") || digits.starts_with("0X")) {
            base = 16;
            digits.remove_prefix(2);
        } else if (digits.size() > 1 && digits.front() == '0') {
            base = 8;
            digits.remove_prefix(1);
        }
        std::uint64_t value = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || value > 0xFFFFFFFFu)
            return std::nullopt;
        parts.push_back(value);
        if (parts.size() > 4)
            return std::nullopt;
        if (end == text.size())
            break;
        begin = end + 1;
    }
    const std::size_t leading = parts.size() - 1;
    std::array<std::uint8_t, 4> bytes {};
    for (std::size_t i = 0; i < leading; ++i) {
        if (parts[i] > 0xFF)
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(parts[i]);
    }
    std::uint64_t last = parts.back();
    const std::size_t lastBytes = 4 - leading;
    if (lastBytes < 4 && last >> (8 * lastBytes) != 0)
        return std::nullopt;
    for (std::size_t i = 4; i > leading; --i) {
        bytes[i - 1] = static_cast<std::uint8_t>(last & 0xFF);
        last >>= 8;
    }
    winsock::u_long address = 0;
    static_assert(sizeof address == bytes.size());
    std::memcpy(&address, bytes.data(), sizeof address);
    return address;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // inet_addr reads up to the first NUL; the same text gives the same answer.
    const winsock::u_long address = winsock::inet_addr(text.c_str());
    fuzzing::Check(address == winsock::inet_addr(std::string(text.c_str()).c_str()), "inet_addr is not a function of the text");
    // And the answer the reference reader gives: INADDR_NONE for what it refuses (and for
    // 255.255.255.255, whose bytes are INADDR_NONE's).
    const auto expected = ReferenceAddress(std::string_view(text.c_str()));
    fuzzing::Check(address == expected.value_or(winsock::INADDR_NONE), "inet_addr disagrees with the reference reader");
    if (std::string_view(text.c_str()) == "255.255.255.255")
        fuzzing::Check(address == winsock::INADDR_NONE, "255.255.255.255 taken as an address");

    // Received bytes become text and go back to exactly the same bytes.
    const std::span<const std::uint8_t> bytes(data, size);
    const std::u16string decoded = runtime::FromAnsi(bytes);
    fuzzing::Check(runtime::ToAnsi(decoded) == text, "the code page conversion lost or changed bytes");
    fuzzing::Check(runtime::CompleteCharacterPrefix(bytes) <= size, "a prefix longer than the bytes");

    // Any UTF-16 text converts (characters the code page cannot carry become '?') and the
    // result is a fixed point of the round trip.
    FuzzedDataProvider input(data, size);
    const std::u16string any = fuzzing::TakeText(input, 512);
    const std::string ansi = runtime::ToAnsi(any);
    fuzzing::Check(runtime::ToAnsi(runtime::FromAnsi(ansi)) == ansi, "converted text does not survive the round trip");
    (void)winsock::inet_addr(ansi.c_str());
    return 0;
}

}  // namespace pondmark
