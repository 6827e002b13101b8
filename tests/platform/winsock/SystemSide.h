#pragma once

// What the system itself says of a socket of the layer, read with the system's own calls on
// its descriptor: a test of an option sees that it reached the system, not only that the layer
// answers with what it was given.

#include "platform/winsock/Winsock.h"

namespace pondmark {

namespace winsocktest {

enum class SystemOption { KeepAlive, NoDelay, OobInline, DontRoute, SendBuffer, ReceiveBuffer, ReuseAddress };

// The system's value of the option; -1 (and a test failure) when it cannot be read.
[[nodiscard]] int SystemOptionOf(winsock::SOCKET s, SystemOption option);

struct SystemLinger {
    int onoff { -1 };
    int seconds { -1 };
};
[[nodiscard]] SystemLinger SystemLingerOf(winsock::SOCKET s);

// What the system says of a buffer that was set to `size` bytes.
[[nodiscard]] int SystemBufferSizeFor(int size);

}

}  // namespace pondmark
