#pragma once

// The hand-over of an accepted connection from a listening component to the one that adopts
// it. The listening component keeps the new socket in a cell while it raises
// ConnectionRequest; the event's requestID is the cell's token, not its address, so a value
// that a caller makes up or keeps past the event finds nothing and cannot be read through.

#include "platform/winsock/Winsock.h"

#include <cstdint>
#include <optional>

namespace pondmark::detail {

class HandOverCell {
public:
    explicit HandOverCell(winsock::SOCKET handle);
    // Withdraws the cell; its token finds nothing afterwards.
    ~HandOverCell();
    HandOverCell(const HandOverCell&) = delete;
    HandOverCell& operator=(const HandOverCell&) = delete;

    [[nodiscard]] std::intptr_t RequestID() const noexcept { return m_requestID; }
    // The socket, or INVALID_SOCKET once a taker has it.
    [[nodiscard]] winsock::SOCKET Remaining() const;

private:
    std::intptr_t m_requestID;
};

// Takes the socket out of the cell that `requestID` names, leaving the cell empty: from then on
// the taker owns the socket, and closes it itself if adopting it fails. Nothing for a value
// that names no cell, or a cell already taken. Any thread.
[[nodiscard]] std::optional<winsock::SOCKET> TakeHandOver(std::intptr_t requestID);

}  // namespace pondmark::detail
