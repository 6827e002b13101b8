#pragma once

// The Japanese message texts of the component's error report, by Winsock error code.

#include "platform/Export.h"

#include <cstdint>
#include <string>

namespace pondmark::detail {

// The text for `lngErrorCode`; a code without an entry gives "未知のエラー: (code)".
[[nodiscard]] PONDMARK_TEST_EXPORT std::u16string WinSockErrorText(std::int32_t lngErrorCode);

}  // namespace pondmark::detail
