#include "examples/common/Arguments.h"

#include <charconv>

namespace example {

std::optional<std::int32_t> ParsePort(std::string_view text)
{
    std::int32_t port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

}
