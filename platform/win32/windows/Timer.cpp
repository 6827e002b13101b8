#include "platform/win32/Timer.h"

#include "platform/win32/Window.h"
#include "platform/win32/windows/SystemHeaders_p.h"
#include "platform/win32/windows/SystemMessages_p.h"
#include "platform/win32/windows/WindowTable_p.h"
#include "platform/win32/windows/WindowThread_p.h"

#include <map>

// The system's window timers. The layer keeps each timer's procedure itself (the system would
// call a procedure of its own signature) and hands it on in WM_TIMER's lParam, as the system
// does; a timer of another thread's window is set or killed there, since the system allows it
// only on the window's own thread.

namespace pondmark {

namespace win32 {

using detail::SystemWindow;
using detail::Windows;

namespace detail {

std::map<UINT_PTR, TIMERPROC>& ThreadTimers();

bool HandleTimerRequest(::HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kSetTimerRequest) {
        (void)::SetTimer(window, wParam, static_cast<UINT>(lParam), nullptr);
        return true;
    }
    if (message == kKillTimerRequest) {
        (void)::KillTimer(window, wParam);
        return true;
    }
    return false;
}

}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure)
{
    if (procedure != nullptr)
        Windows().NoteTimerProcedure(procedure);
    if (window != 0) {
        const auto record = Windows().Find(window);
        if (!record || id == 0 || !::IsWindow(SystemWindow(window)))
            return 0;
        Windows().SetTimer(window, id, procedure);
        if (record->threadId == ::GetCurrentThreadId())
            return ::SetTimer(SystemWindow(window), id, milliseconds, nullptr) != 0 ? id : 0;
        return PostMessageW(SystemWindow(window), detail::kSetTimerRequest, id, static_cast<LPARAM>(milliseconds)) ? id : 0;
    }
    auto& timers = detail::ThreadTimers();
    const UINT_PTR existing = id != 0 && timers.contains(id) ? id : 0;
    const UINT_PTR made = ::SetTimer(nullptr, existing, milliseconds, nullptr);
    if (made == 0)
        return 0;
    timers[made] = procedure;
    return made;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    if (window == 0) {
        auto& timers = detail::ThreadTimers();
        if (timers.erase(id) == 0)
            return FALSE;
        return ::KillTimer(nullptr, id);
    }
    const auto record = Windows().Find(window);
    if (!record || !Windows().KillTimer(window, id))
        return FALSE;
    // Forgetting the timer is what counts: an expiry still queued finds no timer and is
    // dropped, on this thread or the owner's.
    if (record->threadId == ::GetCurrentThreadId())
        (void)::KillTimer(SystemWindow(window), id);
    else
        (void)PostMessageW(SystemWindow(window), detail::kKillTimerRequest, id, 0);
    return TRUE;
}

}

}  // namespace pondmark
