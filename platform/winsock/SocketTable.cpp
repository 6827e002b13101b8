#include "platform/winsock/SocketTable_p.h"

#include "platform/winsock/PosixQuirks_p.h"
#include "platform/winsock/Startup_p.h"

#include "platform/posix/LockedHandleTable.h"

#include <sys/socket.h>

namespace pondmark {

namespace winsock::detail {

namespace {

constexpr SOCKET kFirstHandle = 1;

using Table = posix::LockedHandleTable<SOCKET, std::shared_ptr<Socket>>;

// Never destroyed: a readiness callback or a worker may still reach a socket while the
// process exits, and must not find the table gone.
Table& Sockets()
{
    static Table* const table = new Table(kFirstHandle);
    return *table;
}

}

std::shared_ptr<Socket> AddSocket(posix::UniqueFd fd)
{
    std::shared_ptr<Socket> socket;
    static_cast<void>(Sockets().AddWith([&](SOCKET handle) {
        socket = std::make_shared<Socket>(std::move(fd), handle);
        return socket;
    }));
    return socket;
}

std::shared_ptr<Socket> FindSocket(SOCKET s)
{
    if (!RequireStarted())
        return nullptr;
    if (auto found = Sockets().Find(s))
        return std::move(*found);
    Fail(WSAENOTSOCK);
    return nullptr;
}

std::shared_ptr<Socket> RemoveSocket(SOCKET s)
{
    return Sockets().Remove(s).value_or(nullptr);
}

void CloseSocket(const std::shared_ptr<Socket>& socket)
{
    std::unique_ptr<win32::FdWatch> watch;
    {
        const std::lock_guard lock(socket->mutex);
        watch = socket->CloseLocked();
        if (socket->options.lingerWaits && socket->nonBlocking)
            StopCloseFromWaiting(socket->Fd());
        // A call blocked on another thread holds the socket; shutting it down lets that call
        // return, and the descriptor closes when the last holder lets go, so its number cannot
        // be reused under the blocked call.
        if (socket.use_count() > 1)
            ::shutdown(socket->Fd(), SHUT_RDWR);
    }
    watch.reset();
}

std::size_t SocketsKept()
{
    return Sockets().Size();
}

void CloseAllSockets()
{
    for (const auto& socket : Sockets().TakeAll())
        CloseSocket(socket);
}

}

}  // namespace pondmark
