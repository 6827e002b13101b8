// AbortiveClose on Windows: Winsock's own reset, a close with SO_LINGER on and a time of 0.

#include "platform/winsock/AbortiveClose.h"

#include "platform/winsock/Startup_p.h"
#include "platform/winsock/windows/Sockets_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

namespace pondmark {

namespace winsock {

int AbortiveClose(SOCKET s)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    // Set before the layer closes it: the system then drops what is unsent and resets the
    // connection, and a call blocked on the socket on another thread ends with the close.
    const ::linger reset { 1, 0 };
    (void)::setsockopt(entry->system, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
    {
        // Not the layer's lingering close of a non-blocking socket (Sockets.cpp), which would
        // turn the reset into an ordinary close.
        const std::lock_guard lock(entry->mutex);
        entry->options.lingerWaits = false;
    }
    return detail::CloseSocket(s) ? 0 : detail::Fail(WSAENOTSOCK);
}

}

}  // namespace pondmark
