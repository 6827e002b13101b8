#pragma once

// The lookups of WSAAsyncGetHostByName on Windows, for the layer's own files.

#include "platform/win32/Win32Types.h"

namespace pondmark {

namespace winsock::detail {

// Whether the message is the completion of one of the layer's lookups (by its private number).
[[nodiscard]] bool IsLookupCompletion(const win32::MSG& message);
// On the window's thread, as the completion is taken from the queue: writes the caller's
// buffer and turns the message into the one the caller asked for; false (nothing written)
// for a lookup that was cancelled meanwhile. With `take` false, a look that leaves it queued:
// the message is turned into the caller's, but nothing is written and the lookup stays
// pending (a cancel still drops it); its lParam holds the error only, the length needed comes
// when it is taken.
[[nodiscard]] bool TranslateLookupCompletion(win32::MSG& message, bool take);
// Cancels every lookup still under way or still queued (the last WSACleanup).
void CancelAllLookups();

}

}  // namespace pondmark
