#include "socket/HandOver_p.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace pondmark::detail {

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
    // Counting up before use makes the first token 1, so a requestID of 0 finds nothing.
    m_requestID = ++table.lastToken;
    table.cells.emplace(m_requestID, handle);
}

HandOverCell::~HandOverCell()
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // Erasing does not close a socket that nobody took; Remaining must be read before the cell
    // goes.
    table.cells.erase(m_requestID);
}

winsock::SOCKET HandOverCell::Remaining() const
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.cells.find(m_requestID);
    return it == table.cells.end() ? winsock::INVALID_SOCKET : it->second;
}

std::optional<winsock::SOCKET> TakeHandOver(std::intptr_t requestID)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.cells.find(requestID);
    if (it == table.cells.end() || it->second == winsock::INVALID_SOCKET)
        return std::nullopt;
    // The emptied entry stays until the cell goes, so the second of two racing takers gets
    // nothing.
    return std::exchange(it->second, winsock::INVALID_SOCKET);
}

}  // namespace pondmark::detail
