#pragma once

// A font as a form's design names it: a face, a size in points, bold, and a character set.
// The face is taken when the system has it; otherwise faces that this system has for the
// character set follow, so that text of that script always renders (for Shift-JIS, the
// Japanese Gothic faces that Linux distributions, or Windows, carry).

#include "platform/Export.h"

#include <cstdint>
#include <string>

namespace pondmark {

namespace gui {

inline constexpr std::int32_t ANSI_CHARSET = 0;
inline constexpr std::int32_t DEFAULT_CHARSET = 1;
inline constexpr std::int32_t SHIFTJIS_CHARSET = 128;

struct FontDescription {
    std::u16string name;
    float size { 9.0f };  // points
    bool bold { false };
    std::int32_t charset { DEFAULT_CHARSET };
};

}

}  // namespace pondmark
