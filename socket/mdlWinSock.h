#pragma once

// The timer and thread procedures of the send pump. Each is given the component's identity
// (its address) and calls its pump through a plain, uncounted pointer: the component stops
// its timer and its workers before it goes, so neither ever reaches a released instance.

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

#include <cstdint>

namespace pondmark {

namespace mdlWinSock {

// The pump period of timer mode, in milliseconds.
inline constexpr win32::UINT kSendTimerPeriod = 100;

// Sets (or restarts) the pump timer `idEvent` on `hWnd`; the result of SetTimer.
PONDMARK_EXPORT win32::UINT_PTR StartSendTimer(win32::HWND hWnd, win32::UINT_PTR idEvent, win32::UINT uElapse);
// Runs the pump of the component whose identity is idEvent. On the timer's thread.
PONDMARK_EXPORT void SendTimerProc(win32::HWND hWnd, win32::UINT uMsg, win32::UINT_PTR idEvent, win32::DWORD dwTime);
PONDMARK_EXPORT void StopSendTimer(win32::HWND hWnd, win32::UINT_PTR idEvent);
// Runs the pump of the component whose identity is `parameter`; ends the worker with 0.
PONDMARK_EXPORT win32::DWORD SendThreadProc(void* parameter);

// Thread mode: a worker that could not be set going (the system had no thread or descriptor
// to give) is tried again when this timer expires; the pump's own timer is timer mode's. Its
// identifier is the component's identity plus two (see AcceptRetryTimerID).
inline constexpr win32::UINT kWorkerRetryPeriod = 100;
[[nodiscard]] PONDMARK_EXPORT win32::UINT_PTR WorkerRetryTimerID(std::intptr_t identity) noexcept;
PONDMARK_EXPORT void WorkerRetryTimerProc(win32::HWND hWnd, win32::UINT uMsg, win32::UINT_PTR idEvent,
                                          win32::DWORD dwTime);

// While no descriptor is left for accept, a listening component stops asking for FD_ACCEPT
// and tries again when this timer expires, rather than being told of the same waiting
// connection over and over. The timer's identifier is the component's identity plus one
// (identities are aligned addresses, so it is no other component's pump timer).
inline constexpr win32::UINT kAcceptRetryPeriod = 100;
[[nodiscard]] PONDMARK_EXPORT win32::UINT_PTR AcceptRetryTimerID(std::intptr_t identity) noexcept;
PONDMARK_EXPORT void AcceptRetryTimerProc(win32::HWND hWnd, win32::UINT uMsg, win32::UINT_PTR idEvent,
                                          win32::DWORD dwTime);

}

}  // namespace pondmark

// The module's name as the design gives it (see the guide, "Names").
namespace mdlWinSock = pondmark::mdlWinSock;
