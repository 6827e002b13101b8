#include "platform/winsock/SocketTable_p.h"

#include "platform/winsock/Startup_p.h"

#include "platform/posix/HandleTable.h"

#include <sys/socket.h>

#include <mutex>
#include <vector>

namespace winsock::detail {

namespace {

constexpr SOCKET kFirstHandle = 1;

struct Table {
    std::mutex mutex;
    posix::HandleTable<SOCKET, std::shared_ptr<Socket>> sockets { kFirstHandle };
};

// Never destroyed: a readiness callback or a worker may still reach a socket while the
// process exits, and must not find the table gone.
Table& TheTable()
{
    static Table* const table = new Table;
    return *table;
}

}

std::shared_ptr<Socket> AddSocket(posix::UniqueFd fd)
{
    auto& table = TheTable();
    const std::lock_guard lock(table.mutex);
    std::shared_ptr<Socket> socket;
    static_cast<void>(table.sockets.AddWith([&](SOCKET handle) {
        socket = std::make_shared<Socket>(std::move(fd), handle);
        return socket;
    }));
    return socket;
}

std::shared_ptr<Socket> FindSocket(SOCKET s)
{
    if (!RequireStarted())
        return nullptr;
    auto& table = TheTable();
    {
        const std::lock_guard lock(table.mutex);
        if (const auto* const found = table.sockets.Find(s))
            return *found;
    }
    Fail(WSAENOTSOCK);
    return nullptr;
}

std::shared_ptr<Socket> RemoveSocket(SOCKET s)
{
    auto& table = TheTable();
    const std::lock_guard lock(table.mutex);
    return table.sockets.Remove(s).value_or(nullptr);
}

void CloseSocket(const std::shared_ptr<Socket>& socket)
{
    std::unique_ptr<win32::FdWatch> watch;
    {
        const std::lock_guard lock(socket->mutex);
        watch = socket->CloseLocked();
        // A call blocked on another thread holds the socket; shutting it down lets that call
        // return, and the descriptor closes when the last holder lets go, so its number cannot
        // be reused under the blocked call.
        if (socket.use_count() > 1)
            ::shutdown(socket->Fd(), SHUT_RDWR);
    }
    watch.reset();
}

void CloseAllSockets()
{
    std::vector<std::shared_ptr<Socket>> sockets;
    {
        auto& table = TheTable();
        const std::lock_guard lock(table.mutex);
        sockets = table.sockets.TakeAll();
    }
    for (const auto& socket : sockets)
        CloseSocket(socket);
}

}
