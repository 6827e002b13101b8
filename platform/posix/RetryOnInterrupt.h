#pragma once

// A signal that arrives during a system call makes it fail with EINTR. No signal handler of
// ours needs the call to give up, so it is simply made again.

#include <cerrno>
#include <concepts>

namespace pondmark {

namespace posix {

// Calls `call` until it succeeds (a result of 0 or more) or fails for another reason than
// EINTR; returns the last result, with errno as that call left it.
template<std::invocable Call>
[[nodiscard]] auto RetryOnInterrupt(Call call) noexcept(noexcept(call()))
{
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

}

}  // namespace pondmark
