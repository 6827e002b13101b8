#pragma once

// How the owner window's thread learns that a standard stream is ready again, on POSIX: its
// queue watches the descriptor itself (FdWatch, epoll's events). windows/StreamWatch.h is the
// Windows form, with the same names.

#include "platform/win32/FdWatch.h"
#include "platform/win32/Win32Types.h"

#include <cstdint>
#include <sys/epoll.h>

namespace pondmark {

namespace example {

using StreamWatch = win32::FdWatch;

inline constexpr std::uint32_t kStreamReadable = EPOLLIN;
inline constexpr std::uint32_t kStreamWritable = EPOLLOUT;
inline constexpr std::uint32_t kStreamOnce = EPOLLONESHOT;

// The queue runs a watch's callback itself: no message of the window carries one.
[[nodiscard]] inline bool DispatchStreamMessage(win32::UINT, win32::WPARAM, win32::LPARAM) noexcept
{
    return false;
}

}

}  // namespace pondmark
