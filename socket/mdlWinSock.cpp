#include "socket/mdlWinSock.h"

#include "platform/runtime/ErrorReport.h"
#include "platform/win32/Timer.h"
#include "socket/LiveComponents_p.h"
#include "socket/SendPump_p.h"
#include "socket/clsWinSock.h"

#include <cstdint>
#include <string_view>

namespace pondmark {

namespace {

// Reports what a listener let out of one of the module's procedures; inside a catch handler.
void ReportTrapped(std::string_view procedure, win32::HWND window) noexcept
{
    runtime::TrapPlace place;
    place.Text(procedure);
    if (window != 0)
        place.Text(" of window ").Hex(static_cast<std::uint32_t>(window));
    runtime::ReportTrappedError(place.View());
}

}

namespace mdlWinSock {

win32::UINT_PTR StartSendTimer(win32::HWND hWnd, win32::UINT_PTR idEvent, win32::UINT uElapse)
{
    return win32::SetTimer(hWnd, idEvent, uElapse, &SendTimerProc);
}

void SendTimerProc(win32::HWND hWnd, [[maybe_unused]] win32::UINT uMsg, win32::UINT_PTR idEvent,
                   [[maybe_unused]] win32::DWORD dwTime)
{
    // No error may leave a timer procedure; a listener's failure ends this run only.
    try {
        // An expiry may have been taken from the queue just as another thread released the
        // object.
        const runtime::Ref<clsWinSock> component = detail::livecomponents::Pin(static_cast<std::intptr_t>(idEvent));
        if (component)
            (void)component->CallBackThreadProc();
    } catch (...) {
        ReportTrapped("the send timer", hWnd);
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

void AcceptRetryTimerProc(win32::HWND hWnd, [[maybe_unused]] win32::UINT uMsg, win32::UINT_PTR idEvent,
                          [[maybe_unused]] win32::DWORD dwTime)
{
    try {
        const runtime::Ref<clsWinSock> component = detail::livecomponents::Pin(static_cast<std::intptr_t>(idEvent - 1));
        if (component)
            component->ResumeAccepting();
    } catch (...) {
        ReportTrapped("the accept retry timer", hWnd);
    }
}

win32::UINT_PTR WorkerRetryTimerID(std::intptr_t identity) noexcept
{
    return static_cast<win32::UINT_PTR>(identity) + 2;
}

void WorkerRetryTimerProc(win32::HWND hWnd, [[maybe_unused]] win32::UINT uMsg, win32::UINT_PTR idEvent,
                          [[maybe_unused]] win32::DWORD dwTime)
{
    // No error may leave a timer procedure; a listener's failure ends this run only.
    try {
        const runtime::Ref<clsWinSock> component = detail::livecomponents::Pin(static_cast<std::intptr_t>(idEvent - 2));
        if (component)
            detail::SendPump::RetryWorkerOf(*component);
    } catch (...) {
        ReportTrapped("the send worker retry timer", hWnd);
    }
}

win32::DWORD SendThreadProc(void* parameter)
{
    auto* component = static_cast<clsWinSock*>(parameter);
    // No error may leave a thread procedure; a listener's failure ends this run only.
    try {
        (void)component->CallBackThreadProc();
    } catch (...) {
        ReportTrapped("the send worker", 0);
    }
    return 0;
}

}

}  // namespace pondmark
