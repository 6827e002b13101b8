#pragma once

// The peers' descriptor on POSIX: an owned file descriptor.

#include "platform/posix/UniqueFd.h"

namespace pondmark {

namespace testsupport {

using Fd = posix::UniqueFd;

}

}  // namespace pondmark
