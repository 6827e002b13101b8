#pragma once

#include <cstring>

namespace pondmark {

namespace win32 {

// The raw memory copy; the regions may overlap. Inline, so that a copy of a known small size
// (an address, a header) is a move of registers.
inline void RtlMoveMemory(void* destination, const void* source, std::size_t length) noexcept
{
    // memmove with a zero length is defined only for valid pointers; a null one with nothing
    // to copy is what callers mean by "nothing".
    if (length == 0)
        return;
    std::memmove(destination, source, length);
}

}

}  // namespace pondmark
