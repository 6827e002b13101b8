/*
 * Turns fuzz input into texts and ports, and decides which host texts a target may connect to.
 * TakeText and PortAlias consume from the caller's provider, so the order of calls decides which
 * bytes each gets. StaysOnLoopback tries the text as an address first and as a name only after
 * that.
 */
#include "fuzz/FuzzSupport.h"

#include "platform/runtime/AnsiText.h"
#include "platform/winsock/Winsock.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace pondmark {

namespace fuzzing {

namespace {

[[nodiscard]] std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The name or one of its subdomains, one trailing dot ignored.
[[nodiscard]] bool InDomain(std::string_view name, std::string_view domain)
{
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (name == domain)
        return true;
    // The size test comes first so that the index cannot wrap; the dot lets "a.localhost" in but
    // not "alocalhost".
    return name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.';
}

}

void Check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

std::u16string TakeText(FuzzedDataProvider& input, std::size_t maxUnits)
{
    const std::size_t units = input.ConsumeIntegralInRange<std::size_t>(0, maxUnits);
    std::u16string text;
    text.reserve(units);
    // An exhausted provider would yield only zeros, so the text may end short of the units drawn.
    for (std::size_t i = 0; i < units && input.remaining_bytes() > 0; ++i)
        text.push_back(input.ConsumeIntegral<char16_t>());
    return text;
}

bool StaysOnLoopback(const std::u16string& host)
{
    const std::string ansi = runtime::ToAnsi(host);
    // What a C interface sees of the text.
    const std::string seen(ansi.c_str());
    if (seen.empty())
        return false;
    const winsock::u_long address = winsock::inet_addr(seen.c_str());
    if (address != winsock::INADDR_NONE)
        return (address & 0xFF) == 127;  // the first byte in memory order
    const std::string name = Lower(seen);
    std::array<char, 256> own {};
    // The spare zero byte keeps a truncated name terminated.
    if (::gethostname(own.data(), own.size() - 1) != 0 || Lower(own.data()) == name)
        return false;
    return InDomain(name, "localhost") || InDomain(name, "invalid");
}

std::int32_t PortAlias(FuzzedDataProvider& input, std::uint16_t port)
{
    // Any multiple of 65536, negative ones too, keeps the low 16 bits.
    const auto high = input.ConsumeIntegral<std::int16_t>();
    // With high -1 and port 80 this gives -65456; the extremes just fit 32 bits.
    return static_cast<std::int32_t>(high) * 65536 + static_cast<std::int32_t>(port);
}

}

}  // namespace pondmark
