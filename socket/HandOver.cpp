#include "socket/HandOver_p.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct HandOverTable {
    std::mutex mutex;
    std::unordered_map<std::intptr_t, winsock::SOCKET> cells;
    // Tokens are never reused, so a stale one cannot name a later cell.
    std::intptr_t lastToken { 0 };
};

HandOverTable& Table()
{
    static HandOverTable table;
    return table;
}

}

HandOverCell::HandOverCell(winsock::SOCKET handle)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    m_requestID = ++table.lastToken;
    try {
        table.cells.emplace(m_requestID, handle);
    } catch (...) {
        // The cell owns the socket from the start: one it cannot hold is closed, not leaked.
        (void)winsock::closesocket(handle);
        throw;
    }
}

HandOverCell::~HandOverCell()
{
    winsock::SOCKET remaining = winsock::INVALID_SOCKET;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        if (const auto it = table.cells.find(m_requestID); it != table.cells.end()) {
            remaining = it->second;
            table.cells.erase(it);
        }
    }
    // Not taken (also when a handler of the offer threw): the peer sees the connection closed.
    if (remaining != winsock::INVALID_SOCKET)
        (void)winsock::closesocket(remaining);
}

std::optional<winsock::SOCKET> TakeHandOver(std::intptr_t requestID)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.cells.find(requestID);
    if (it == table.cells.end() || it->second == winsock::INVALID_SOCKET)
        return std::nullopt;
    return std::exchange(it->second, winsock::INVALID_SOCKET);
}
