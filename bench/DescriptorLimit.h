#pragma once

// The process's limit of open descriptors, which the scale jobs need thousands of: the server's
// end and the client's end of every connection are both in this process.

#include <cstdint>

namespace pondmark {

namespace bench {

struct DescriptorLimit {
    std::uint64_t soft { 0 };
    std::uint64_t hard { 0 };
};

// Raises the soft limit to the hard one, and returns the limits as they are then.
DescriptorLimit RaiseDescriptorLimit() noexcept;

}

}  // namespace pondmark
