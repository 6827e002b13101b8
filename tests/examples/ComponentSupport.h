#pragma once

// What the component tests of the examples use besides the shared test support: a listening
// component and the bytes it holds.

#include "platform/win32/Win32Types.h"
#include "socket/clsWinSock.h"
#include "tests/examples/ProgramSupport.h"

#include <cstdint>
#include <string>

namespace pondmark {

namespace exampletest {

// The port a component's socket is bound to.
[[nodiscard]] std::uint16_t BoundPortOf(const clsWinSock& component);
// A component on `owner` that listens on 127.0.0.1 with a port of the system's choosing.
[[nodiscard]] runtime::Ref<clsWinSock> ListenOnLoopback(win32::HWND owner, EventRecorder& recorder);

// Takes every byte a component holds (as a byte array) and returns them as text.
[[nodiscard]] std::string TakeAll(clsWinSock& component);

}

}  // namespace pondmark
