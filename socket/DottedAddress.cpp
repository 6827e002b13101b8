#include "socket/DottedAddress_p.h"

#include <cstring>
#include <string>

namespace pondmark::detail {

std::u16string DottedAddress(const std::array<std::uint8_t, 4>& bytes)
{
    std::u16string text;
    // The longest result is four three-digit parts and three dots, 15 characters.
    text.reserve(15);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            text += u'.';
        const std::string digits = std::to_string(bytes[i]);
        text.append(digits.begin(), digits.end());
    }
    return text;
}

std::u16string DottedAddress(winsock::in_addr address)
{
    std::array<std::uint8_t, 4> bytes { };
    std::memcpy(bytes.data(), &address.s_addr, bytes.size());
    return DottedAddress(bytes);
}

}  // namespace pondmark::detail
