#pragma once

#include "platform/win32/UniqueFd.h"

namespace winsock::detail {

using win32::UniqueFd;

}
