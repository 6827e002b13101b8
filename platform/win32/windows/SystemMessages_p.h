#pragma once

// The layer's own message numbers on Windows and the one place where messages that the system
// posted are turned into the messages that the layer promises, before GetMessage, PeekMessage
// or a window procedure hands them on.
//
// Winsock posts its notifications and lookup completions under numbers of a private range, one
// number per socket or lookup (SystemNotificationNumber), so that a notification names its
// socket beyond doubt even though the system reuses a closed socket's handle at once. The
// Winsock layer installs the translator that turns them back into the message the caller asked
// for, with the layer's handle, or drops them when their socket or lookup has gone.

#include "platform/win32/Win32Types.h"

#include <cstdint>

namespace pondmark {

namespace win32::detail {

// Requests that a window's own thread carry out (the system allows them only there).
inline constexpr UINT kDestroyRequest = 0xAF00;   // DestroyWindow from another thread (sent)
inline constexpr UINT kSetTimerRequest = 0xAF01;  // wParam the id, lParam the period (posted)
inline constexpr UINT kKillTimerRequest = 0xAF02; // wParam the id (posted)

// The system's notifications for the Winsock layer.
inline constexpr UINT kSystemNotificationFirst = 0xB000;
inline constexpr UINT kSystemNotificationLast = 0xBFFF;

[[nodiscard]] constexpr bool IsSystemNotification(UINT message) noexcept
{
    return message >= kSystemNotificationFirst && message <= kSystemNotificationLast;
}

// The next private number, round the range. NOTE: a stale notification could be taken for a
// new socket only if the system reused its handle and 4,096 sockets or lookups were made
// while the stale one still waited in the queue.
[[nodiscard]] UINT SystemNotificationNumber() noexcept;

// Rewrites `message` (window, number, wParam, lParam) into what the layer delivers; false to
// drop it. Runs on the thread of the message's window. With `take` false the message is only
// looked at (PeekMessage without PM_REMOVE) and stays queued: the rewrite changes nothing of
// the layer's (a lookup's buffer is not written yet, a connect is not yet counted as
// reported), and false means that taking it would drop it too.
using SystemNotificationTranslator = bool (*)(MSG& message, bool take);
void SetSystemNotificationTranslator(SystemNotificationTranslator translator) noexcept;
[[nodiscard]] bool TranslateSystemNotification(MSG& message, bool take);

}

}  // namespace pondmark
