#pragma once

// Runs the calling thread's win32 message queue inside Qt's event loop: whenever the queue has
// something (a posted or sent message, an expired timer, a ready socket), Qt wakes on the
// queue's descriptor and the hook dispatches everything that is waiting, so window procedures,
// timer procedures and socket notifications of this thread run from Qt's loop (and from the
// nested loop of a modal box). WM_QUIT ends Qt's event loops with its exit code.
//
// Create one on the GUI thread, after the QApplication, and keep it while the loop runs.

#include "platform/Export.h"

#include <memory>

class QSocketNotifier;

namespace pondmark {

namespace gui {

class PONDMARK_EXPORT MessageQueueHook {
public:
    MessageQueueHook();
    ~MessageQueueHook();
    MessageQueueHook(const MessageQueueHook&) = delete;
    MessageQueueHook& operator=(const MessageQueueHook&) = delete;

    // Dispatches every message that is waiting now. The notifier calls it; so may a caller
    // that wants the queue emptied at a moment of its own.
    void Drain();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}

}  // namespace pondmark
