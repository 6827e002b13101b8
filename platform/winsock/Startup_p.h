#pragma once

// The layer's start-up count and the calling thread's last error, for the layer's own files.

namespace pondmark {

namespace winsock::detail {

// True while start-ups outnumber clean-ups.
[[nodiscard]] bool IsStarted() noexcept;
// False, with the last error WSANOTINITIALISED, when the layer is not started.
[[nodiscard]] bool RequireStarted() noexcept;

// Sets the calling thread's last error and returns SOCKET_ERROR, for `return Fail(code);`.
int Fail(int error) noexcept;
// As Fail, with Winsock's code for an errno value.
int FailWithErrno(int error) noexcept;

}

}  // namespace pondmark
