/*
 * Polls the message queue's descriptor for readability; a timeout and a poll error both come back
 * as false.
 */
#include "tests/platform/win32/QueueWait.h"

#include "platform/win32/MessageQueue.h"

#include <poll.h>

namespace pondmark {

namespace win32::test {

bool WaitForQueue(int timeoutMs)
{
    pollfd entry { GetMessageQueueFd(), POLLIN, 0 };
    return ::poll(&entry, 1, timeoutMs) == 1;
}

bool FilteredLooksFindNotifications() noexcept
{
    return true;
}

}

}  // namespace pondmark
