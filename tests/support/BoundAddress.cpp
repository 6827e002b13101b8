/*
 * Reads a socket's local IPv4 address and port through getsockname, with zeros for both if that
 * fails.
 */
#include "tests/support/BoundAddress.h"

namespace pondmark {

namespace testsupport {

BoundAddress BoundAddressOf(winsock::SOCKET socket)
{
    winsock::sockaddr_in address {};
    // getsockname needs the buffer's size here on entry.
    int length = sizeof address;
    if (winsock::getsockname(socket, reinterpret_cast<winsock::sockaddr*>(&address), &length) != 0)
        return BoundAddress {};
    return BoundAddress { address.sin_addr.s_addr, (winsock::ntohs)(address.sin_port) };
}

std::uint16_t BoundPortOf(winsock::SOCKET socket)
{
    return BoundAddressOf(socket).port;
}

}

}  // namespace pondmark
