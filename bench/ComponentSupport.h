#pragma once

// What the jobs on the socket component share: making a component on an owner window, letting
// it go, listening on loopback, and taking what it holds.

#include "bench/ComponentJobs.h"
#include "platform/runtime/Object.h"
#include "platform/win32/Win32Types.h"
#include "socket/clsWinSock.h"

#include <cstdint>
#include <vector>

namespace pondmark {

namespace bench::component {

// A component in `mode`, owned by `window`, that raises its events to `listener`.
[[nodiscard]] runtime::Ref<clsWinSock> MakeSocket(win32::HWND window, PumpMode mode, clsWinSockEvents* listener);

// Detaches `listener` and releases the component, if there is one. The window's thread.
void Drop(runtime::Ref<clsWinSock>& socket, clsWinSockEvents* listener);

// Binds the component to 127.0.0.1 and listens; the port is the one the system chose.
// JobFailure when it could not listen.
[[nodiscard]] std::uint16_t ListenOnLoopback(clsWinSock& socket);

// Takes every byte that the component holds.
[[nodiscard]] std::vector<std::uint8_t> TakeAll(clsWinSock& socket);

}

}  // namespace pondmark
