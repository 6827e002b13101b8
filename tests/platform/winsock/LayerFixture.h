#pragma once

// What the Winsock tests share: the layer started for each test, loopback addresses and
// connected pairs, and a window whose queue the test pumps itself.

#include "platform/winsock/Winsock.h"

#include "platform/win32/Win32Types.h"
#include "tests/support/BoundAddress.h"
#include "tests/support/OwnerWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace pondmark {

namespace winsocktest {

using namespace std::chrono_literals;

// Only to turn a hang into a failure; no test depends on it.
inline constexpr auto kSafetyTimeout = 30s;

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// 127.0.0.1 and a port in host byte order.
[[nodiscard]] winsock::sockaddr_in Loopback(std::uint16_t port);
[[nodiscard]] const winsock::sockaddr* AsAddress(const winsock::sockaddr_in& address);

struct Listener {
    winsock::SOCKET socket { winsock::INVALID_SOCKET };
    std::uint16_t port { 0 };
};
// A socket listening on 127.0.0.1 at a port of the system's choosing.
[[nodiscard]] Listener ListenOnLoopback();
// A port on 127.0.0.1 where nobody listens (bound, then freed again).
[[nodiscard]] std::uint16_t UnusedPort();

struct Pair {
    winsock::SOCKET client { winsock::INVALID_SOCKET };
    winsock::SOCKET server { winsock::INVALID_SOCKET };
};
// A blocking connection on loopback, both ends the layer's.
[[nodiscard]] Pair ConnectedPair();

// A window of the test's thread, destroyed with it.
using TestWindow = testsupport::OwnerWindow;

// The next message for `window` numbered `message`, waiting on the queue's descriptor; none
// when the safety timeout passes first.
[[nodiscard]] std::optional<win32::MSG> NextMessage(win32::HWND window, win32::UINT message);
// Waits until a message for `window` numbered `message` is queued, and leaves it there.
[[nodiscard]] bool WaitUntilQueued(win32::HWND window, win32::UINT message);
// Everything numbered `message` that the layer posts for `window` up to now: the queue is
// looked at once (which runs the callbacks of descriptors already ready, the sockets' and the
// lookups', so that what they post is queued), then a marker is posted behind it and the queue
// is taken up to the marker.
[[nodiscard]] std::vector<win32::MSG> MessagesUpToNow(win32::HWND window, win32::UINT message);

}

}  // namespace pondmark
