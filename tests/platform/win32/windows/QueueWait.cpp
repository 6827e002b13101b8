#include "tests/platform/win32/QueueWait.h"

#include "platform/win32/windows/SystemHeaders_p.h"

namespace pondmark {

namespace win32::test {

bool WaitForQueue(int timeoutMs)
{
    // MWMO_INPUTAVAILABLE: what is in the queue already counts, not only what comes after.
    return MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(timeoutMs), QS_ALLINPUT, MWMO_INPUTAVAILABLE)
           == WAIT_OBJECT_0;
}

bool FilteredLooksFindNotifications() noexcept
{
    return false;
}

}

}  // namespace pondmark
