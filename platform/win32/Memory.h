#pragma once

#include <cstddef>

namespace win32 {

// The raw memory copy; the regions may overlap.
void RtlMoveMemory(void* destination, const void* source, std::size_t length) noexcept;

}
