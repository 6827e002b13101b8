#include "platform/winsock/AbortiveClose.h"

#include "platform/winsock/SocketTable_p.h"
#include "platform/winsock/Startup_p.h"

#include "platform/win32/FdWatch.h"

#include <sys/socket.h>

#include <memory>
#include <mutex>

namespace pondmark {

namespace winsock {

int AbortiveClose(SOCKET s)
{
    if (!detail::RequireStarted())
        return SOCKET_ERROR;
    const auto socket = detail::RemoveSocket(s);
    if (!socket)
        return detail::Fail(WSAENOTSOCK);
    // With a linger time of 0 the close resets the connection and drops what is unsent.
    const ::linger reset { 1, 0 };
    (void)::setsockopt(socket->Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    std::unique_ptr<win32::FdWatch> watch;
    {
        const std::lock_guard lock(socket->mutex);
        watch = socket->CloseLocked();
        // A call blocked on another thread holds the socket, and the descriptor is closed only
        // when it lets go. closesocket shuts the socket down to end that call, which would send
        // a FIN ahead of the reset; a connect to AF_UNSPEC resets the connection now instead
        // (Linux disconnects a TCP socket so), and ends the call as well. A socket that does not
        // block has no such call: its other holders return at once (the writability wait is
        // woken by the close above), and the last of them closes it, with the reset.
        if (socket.use_count() > 1 && !socket->nonBlocking) {
            ::sockaddr unspecified {};
            unspecified.sa_family = AF_UNSPEC;
            (void)::connect(socket->Fd(), &unspecified, sizeof unspecified);
        }
    }
    watch.reset();
    return 0;
}

}

}  // namespace pondmark
