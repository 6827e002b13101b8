#pragma once

// Winsock's socket options under names of their own, for SocketOptions.cpp, which maps them
// onto the system's: there the system's SO_ and TCP_ names are macros, which would rewrite
// Winsock's spelling of the same names. Include this header before the system's.

#include "platform/winsock/Winsock.h"

namespace pondmark {

namespace winsock::detail {

struct OptionName {
    int level;
    int name;
    friend constexpr bool operator==(const OptionName&, const OptionName&) = default;
};

inline constexpr int kSocketLevel = SOL_SOCKET;
inline constexpr int kTcpLevel = IPPROTO_TCP;

inline constexpr OptionName kDebug { SOL_SOCKET, SO_DEBUG };
inline constexpr OptionName kAcceptConn { SOL_SOCKET, SO_ACCEPTCONN };
inline constexpr OptionName kReuseAddress { SOL_SOCKET, SO_REUSEADDR };
inline constexpr OptionName kKeepAlive { SOL_SOCKET, SO_KEEPALIVE };
inline constexpr OptionName kDontRoute { SOL_SOCKET, SO_DONTROUTE };
inline constexpr OptionName kLinger { SOL_SOCKET, SO_LINGER };
inline constexpr OptionName kOobInline { SOL_SOCKET, SO_OOBINLINE };
inline constexpr OptionName kDontLinger { SOL_SOCKET, SO_DONTLINGER };
inline constexpr OptionName kSendBuffer { SOL_SOCKET, SO_SNDBUF };
inline constexpr OptionName kReceiveBuffer { SOL_SOCKET, SO_RCVBUF };
inline constexpr OptionName kType { SOL_SOCKET, SO_TYPE };
inline constexpr OptionName kNoDelay { IPPROTO_TCP, TCP_NODELAY };

inline constexpr int kStreamType = SOCK_STREAM;

}

}  // namespace pondmark
