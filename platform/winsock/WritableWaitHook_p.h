#pragma once

// Test hook for WaitUntilWritable; the product never sets it. A test may watch each wait begin
// and end, to tell a wait that sleeps until there is room from one that comes back at once (a
// busy loop while the peer does not read).

#include "platform/Export.h"
#include "platform/winsock/Winsock.h"

#include <functional>

namespace pondmark {

namespace winsock::detail {

enum class WritableWaitStep {
    Began,           // about to sleep: the last send would have blocked
    WokenWithRoom,   // the socket can take more
    WokenByClose,    // closesocket on another thread
    WokenByStop,     // the worker was asked to stop
    WokenByFailure,  // the connection failed, or the wait itself did
    WokenForNothing  // none of the above: the wait did not wait
};

using WritableWaitObserver = std::function<void(SOCKET socket, WritableWaitStep step)>;

// Called on the waiting thread at each step, under a lock of the hook's own: once this returns
// with an empty observer, the previous one is called no more. The observer must not wait for a
// waiting thread.
PONDMARK_TEST_EXPORT void SetWritableWaitObserverForTesting(WritableWaitObserver observer);

// For the wait.
void ReportWritableWaitStep(SOCKET socket, WritableWaitStep step) noexcept;

}

}  // namespace pondmark
