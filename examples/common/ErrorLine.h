#pragma once

// How an example reports an error of its socket component on standard error:
// "NAME: NUMBER DESCRIPTION", the description being the component's Japanese text in UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace example {

[[nodiscard]] std::string ErrorLine(std::string_view program, std::int16_t number, std::u16string_view description);
// Writes the line in one write, so that lines from the send worker and the window's thread
// never interleave.
void PrintErrorLine(std::string_view program, std::int16_t number, std::u16string_view description);
// Writes a whole line of the program's own to standard error, in one write.
void PrintLine(std::string_view line);

}
