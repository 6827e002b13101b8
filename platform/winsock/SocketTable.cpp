#include "platform/winsock/SocketTable_p.h"

#include "platform/winsock/Startup_p.h"

#include <sys/socket.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace winsock::detail {

namespace {

constexpr SOCKET kFirstHandle = 1;

struct Table {
    std::mutex mutex;
    std::unordered_map<SOCKET, std::shared_ptr<Socket>> sockets;
    SOCKET next { kFirstHandle };
};

// Never destroyed: a readiness callback or a worker may still reach a socket while the
// process exits, and must not find the table gone.
Table& TheTable()
{
    static Table* const table = new Table;
    return *table;
}

}

std::shared_ptr<Socket> AddSocket(UniqueFd fd)
{
    auto& table = TheTable();
    const std::lock_guard lock(table.mutex);
    // Counting on from the last handle given, skipping any still in use after a wrap.
    for (std::size_t tries = table.sockets.size() + 1; tries > 0; --tries) {
        const SOCKET handle = table.next;
        table.next = handle == std::numeric_limits<SOCKET>::max() ? kFirstHandle : handle + 1;
        if (table.sockets.contains(handle))
            continue;
        auto socket = std::make_shared<Socket>(std::move(fd), handle);
        table.sockets.emplace(handle, socket);
        return socket;
    }
    return nullptr;
}

std::shared_ptr<Socket> FindSocket(SOCKET s)
{
    if (!RequireStarted())
        return nullptr;
    auto& table = TheTable();
    {
        const std::lock_guard lock(table.mutex);
        if (const auto found = table.sockets.find(s); found != table.sockets.end())
            return found->second;
    }
    Fail(WSAENOTSOCK);
    return nullptr;
}

std::shared_ptr<Socket> RemoveSocket(SOCKET s)
{
    auto& table = TheTable();
    const std::lock_guard lock(table.mutex);
    const auto found = table.sockets.find(s);
    if (found == table.sockets.end())
        return nullptr;
    auto socket = std::move(found->second);
    table.sockets.erase(found);
    return socket;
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
        sockets.reserve(table.sockets.size());
        for (auto& [handle, socket] : table.sockets)
            sockets.push_back(std::move(socket));
        table.sockets.clear();
    }
    for (const auto& socket : sockets)
        CloseSocket(socket);
}

}
