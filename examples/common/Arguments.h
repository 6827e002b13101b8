#pragma once

// Command-line helpers shared by the example programs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace example {

// A TCP port in decimal, 0 to 65535; nothing for any other text.
[[nodiscard]] std::optional<std::int32_t> ParsePort(std::string_view text);

}
