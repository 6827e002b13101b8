#pragma once

#include "platform/Export.h"

#include <string_view>

namespace pondmark {

namespace runtime {

// The application's title, also the caption of the error report's message box.
[[nodiscard]] PONDMARK_EXPORT std::u16string_view AppTitle() noexcept;

}

}  // namespace pondmark
