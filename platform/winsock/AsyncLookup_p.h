#pragma once

namespace pondmark {

namespace winsock::detail {

// Cancels every lookup still under way or still queued (the last WSACleanup): nothing more is
// posted for them and their buffers are not written again.
void CancelAllLookups();

}

}  // namespace pondmark
