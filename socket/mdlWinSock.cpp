#include "socket/mdlWinSock.h"

#include "platform/win32/Timer.h"
#include "socket/LiveComponents_p.h"
#include "socket/clsWinSock.h"

namespace mdlWinSock {

win32::UINT_PTR StartSendTimer(win32::HWND hWnd, win32::UINT_PTR idEvent, win32::UINT uElapse)
{
    return win32::SetTimer(hWnd, idEvent, uElapse, &SendTimerProc);
}

void SendTimerProc([[maybe_unused]] win32::HWND hWnd, [[maybe_unused]] win32::UINT uMsg, win32::UINT_PTR idEvent,
                   [[maybe_unused]] win32::DWORD dwTime)
{
    // An expiry may have been taken from the queue just as another thread released the object.
    const runtime::Ref<clsWinSock> component = livecomponents::Pin(static_cast<std::intptr_t>(idEvent));
    if (!component)
        return;
    // No error may leave a timer procedure; a listener's failure ends this run only.
    try {
        (void)component->CallBackThreadProc();
    } catch (...) {
    }
}

void StopSendTimer(win32::HWND hWnd, win32::UINT_PTR idEvent)
{
    (void)win32::KillTimer(hWnd, idEvent);
}

win32::UINT_PTR AcceptRetryTimerID(std::intptr_t identity) noexcept
{
    return static_cast<win32::UINT_PTR>(identity) + 1;
}

void AcceptRetryTimerProc([[maybe_unused]] win32::HWND hWnd, [[maybe_unused]] win32::UINT uMsg, win32::UINT_PTR idEvent,
                          [[maybe_unused]] win32::DWORD dwTime)
{
    const runtime::Ref<clsWinSock> component = livecomponents::Pin(static_cast<std::intptr_t>(idEvent - 1));
    if (!component)
        return;
    try {
        component->ResumeAccepting();
    } catch (...) {
    }
}

win32::DWORD SendThreadProc(void* parameter)
{
    auto* component = static_cast<clsWinSock*>(parameter);
    // No error may leave a thread procedure.
    try {
        (void)component->CallBackThreadProc();
    } catch (...) {
    }
    return 0;
}

}
