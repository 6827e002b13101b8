#pragma once

#include <string_view>

namespace runtime {

// The application's title, also the caption of the error report's message box.
[[nodiscard]] std::u16string_view AppTitle() noexcept;

}
