#pragma once

// An extension of the layer beyond Winsock 1.1's calls: closing a connection with a reset.

#include "platform/Export.h"
#include "platform/winsock/Winsock.h"

namespace pondmark {

namespace winsock {

// As closesocket, but the connection is reset rather than ended in order (Winsock does this
// for a socket whose SO_LINGER is on with a time of 0): nothing still unsent goes out, no FIN
// is sent, and the peer's next call fails with its reset error (ECONNRESET, WSAECONNRESET)
// instead of reading the end of the stream. A call blocked on the socket on another thread
// ends too. 0, or SOCKET_ERROR with the last error (WSAENOTSOCK, WSANOTINITIALISED).
PONDMARK_EXPORT int AbortiveClose(SOCKET s);

}

}  // namespace pondmark
