#pragma once

// <winsock2.h> for the Windows variant of the Winsock layer, with the quirks of including it
// beside the layer's own Winsock names gathered here, each with its reason. Include it after
// the layer's headers (platform/winsock/Winsock.h refuses to come after a system socket
// header, whose macros AF_INET, INADDR_NONE, ... would rewrite its declarations).

#include "platform/winsock/Winsock.h"

// Winsock 2 must come before <windows.h>, which would otherwise bring the old Winsock 1.1
// header with it (SystemHeaders_p.h asks for the lean <windows.h> in any case).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/windows/SystemHeaders_p.h"

// The system's names for its constants are macros, and so are FD_SET and its kin, whose
// bodies name SOCKET: inside the layer's namespace that would be the layer's SOCKET. Write
// the constants without "::" (they expand to the same values as the layer's) and use the
// fd_set helpers below.

// s_addr and h_addr are macros for union members of the system's structures; they would
// rewrite the plain fields of the layer's own in_addr and hostent.
#undef s_addr
#undef h_addr

namespace pondmark {

namespace winsock_system {

inline void AddToSet(fd_set& set, SOCKET socket) noexcept
{
    FD_SET(socket, &set);
}
[[nodiscard]] inline bool IsInSet(fd_set& set, SOCKET socket) noexcept
{
    return FD_ISSET(socket, &set) != 0;
}

}

namespace winsock::detail {

// The system's socket handle, pointer-wide and reused at once after closesocket; the layer's
// handles are its own numbers (Sockets_p.h).
using SystemSocket = ::SOCKET;
inline constexpr SystemSocket kNoSystemSocket = ~static_cast<SystemSocket>(0);  // the system's INVALID_SOCKET

}

}  // namespace pondmark
