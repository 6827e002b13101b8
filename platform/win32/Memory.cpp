#include "platform/win32/Memory.h"

#include <cstring>

namespace win32 {

void RtlMoveMemory(void* destination, const void* source, std::size_t length) noexcept
{
    // memmove with a zero length is defined only for valid pointers; a null one with nothing
    // to copy is what callers mean by "nothing".
    if (length == 0)
        return;
    std::memmove(destination, source, length);
}

}
