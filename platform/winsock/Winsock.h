#pragma once

// The Windows Sockets 1.1 subset that the socket component speaks, on POSIX sockets.
//
// Socket handles are the layer's own 32-bit numbers, not file descriptors, and are not reused
// soon after closesocket. Every failure sets the calling thread's last error to a Winsock code
// (WSAGetLastError). Before the first WSAStartup, and after the last WSACleanup, every call
// fails with WSANOTINITIALISED. All functions are thread-safe.
//
// WSAAsyncSelect posts the socket's events to a window as a message with wParam = the socket
// and lParam = WSAMAKESELECTREPLY(event, error). Readiness is watched from the message queue of
// the window's own thread, so a notification needs no thread of its own.

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

// The C library defines some of these names as macros (AF_INET, INADDR_NONE, ...), which would
// turn the declarations below into nonsense; include this header before the system's socket
// headers. (They also define htons and friends as macros when optimising: after them, call
// the layer's as (winsock::htons)(value).)
#if defined(AF_INET) || defined(INADDR_NONE) || defined(INADDR_ANY) || defined(SO_LINGER) || defined(TCP_NODELAY)
#error "Include platform/winsock/Winsock.h before the system's socket headers"
#endif

#include <cstdint>

namespace pondmark {

namespace winsock {

using SOCKET = std::int32_t;
using HANDLE = std::int32_t;   // task handle of an asynchronous lookup; 0 means failure
using WORD = std::uint16_t;
using u_short = std::uint16_t;
using u_long = std::uint32_t;

inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr u_long INADDR_NONE = 0xFFFFFFFF;
inline constexpr u_long INADDR_ANY = 0;

inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
inline constexpr int MAXGETHOSTSTRUCT = 1024;

// Flags of recv and send.
inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
inline constexpr int MSG_DONTROUTE = 0x4;

// Event bits of WSAAsyncSelect.
inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

// Levels and options of setsockopt and getsockopt, with Winsock's values. A BOOL option takes
// an int (any non-zero value sets it) and reads back as 0 or 1.
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_DEBUG = 0x0001;
inline constexpr int SO_ACCEPTCONN = 0x0002;  // BOOL, getsockopt only
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_KEEPALIVE = 0x0008;
inline constexpr int SO_DONTROUTE = 0x0010;
inline constexpr int SO_BROADCAST = 0x0020;  // datagram sockets only: WSAENOPROTOOPT here
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SO_OOBINLINE = 0x0100;
inline constexpr int SO_DONTLINGER = ~SO_LINGER;  // BOOL: SO_LINGER's l_onoff, turned round
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_ERROR = 0x1007;  // not answered: WSAENOPROTOOPT (see getsockopt)
inline constexpr int SO_TYPE = 0x1008;   // int, getsockopt only
inline constexpr int TCP_NODELAY = 0x0001;  // level IPPROTO_TCP

// Winsock's error codes.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

struct WSADATA {
    WORD wVersion { 0 };
    WORD wHighVersion { 0 };
    char szDescription[257] { };
    char szSystemStatus[129] { };
    unsigned short iMaxSockets { 0 };
    unsigned short iMaxUdpDg { 0 };
    char* lpVendorInfo { nullptr };
};

struct in_addr {
    u_long s_addr;  // network byte order
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

// Winsock's 16-byte IPv4 socket address.
struct sockaddr_in {
    std::int16_t sin_family;
    u_short sin_port;  // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

// SO_LINGER's value.
struct linger {
    u_short l_onoff;   // non-zero: closesocket lingers, for l_linger seconds (0: resets the connection)
    u_short l_linger;
};

struct hostent {
    char* h_name;
    char** h_aliases;
    std::int16_t h_addrtype;
    std::int16_t h_length;
    char** h_addr_list;
};

[[nodiscard]] constexpr std::int32_t WSAMAKESELECTREPLY(long event, int error) noexcept
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(error) << 16) | (static_cast<std::uint32_t>(event) & 0xFFFF));
}
[[nodiscard]] constexpr int WSAGETSELECTEVENT(std::intptr_t lParam) noexcept { return static_cast<int>(lParam & 0xFFFF); }
[[nodiscard]] constexpr int WSAGETSELECTERROR(std::intptr_t lParam) noexcept { return static_cast<int>((lParam >> 16) & 0xFFFF); }
[[nodiscard]] constexpr std::int32_t WSAMAKEASYNCREPLY(int bufferLength, int error) noexcept
{
    return WSAMAKESELECTREPLY(bufferLength, error);
}
[[nodiscard]] constexpr int WSAGETASYNCERROR(std::intptr_t lParam) noexcept { return WSAGETSELECTERROR(lParam); }
// With WSAENOBUFS: the buffer length the entry would have needed.
[[nodiscard]] constexpr int WSAGETASYNCBUFLEN(std::intptr_t lParam) noexcept { return WSAGETSELECTEVENT(lParam); }

// Start-up and clean-up are counted: the layer works while starts outnumber clean-ups.
PONDMARK_EXPORT int WSAStartup(WORD versionRequested, WSADATA* data);
PONDMARK_EXPORT int WSACleanup();
[[nodiscard]] PONDMARK_EXPORT int WSAGetLastError() noexcept;
PONDMARK_EXPORT void WSASetLastError(int error) noexcept;

// The host name, NUL-terminated; WSAEFAULT when it does not fit in `length` bytes.
PONDMARK_EXPORT int gethostname(char* name, int length);
// This computer's own name (and the empty name) answer with the computer's IPv4 interface
// addresses, the one a user means by "my address" first; other names go to the system
// resolver; "localhost" (and its subdomains) is 127.0.0.1 and "invalid" (and its subdomains)
// is not found, both without asking anyone. The entry holds every address of the name (its
// storage is the layer's, sized to it), belongs to the calling thread and stays readable until
// its next call.
PONDMARK_EXPORT hostent* gethostbyname(const char* name);
// a.b.c.d, a.b.c, a.b and a, each part decimal, octal (0...) or hex (0x...); INADDR_NONE for
// anything else, for "" and for "255.255.255.255". Needs no WSAStartup.
[[nodiscard]] PONDMARK_EXPORT u_long inet_addr(const char* text);

[[nodiscard]] PONDMARK_EXPORT SOCKET socket(int family, int type, int protocol);
// Takes a port whose only holders are connections still closing (in TIME_WAIT after this
// computer closed first), as Winsock does, so that a server restarts on its port at once;
// WSAEADDRINUSE for a port that a live socket is bound to or listens on.
PONDMARK_EXPORT int bind(SOCKET s, const sockaddr* address, int length);
PONDMARK_EXPORT int listen(SOCKET s, int backlog);
// On a socket selected with WSAAsyncSelect: SOCKET_ERROR with WSAEWOULDBLOCK, and the outcome
// comes as FD_CONNECT. A connection that is settled at once (made, or failed: refused,
// unreachable, no peer at 0.0.0.0 or port 0) answers at once as well, and FD_CONNECT still
// brings the outcome; errors of the call itself (WSAEISCONN, WSAEALREADY, WSAEFAULT, ...)
// post nothing.
PONDMARK_EXPORT int connect(SOCKET s, const sockaddr* address, int length);
[[nodiscard]] PONDMARK_EXPORT SOCKET accept(SOCKET s, sockaddr* address, int* length);
PONDMARK_EXPORT int recv(SOCKET s, char* buffer, int length, int flags);
PONDMARK_EXPORT int send(SOCKET s, const char* buffer, int length, int flags);
PONDMARK_EXPORT int shutdown(SOCKET s, int how);
// Also drops the socket's notifications that are still queued, and wakes a WaitUntilWritable.
PONDMARK_EXPORT int closesocket(SOCKET s);
PONDMARK_EXPORT int getsockname(SOCKET s, sockaddr* address, int* length);
PONDMARK_EXPORT int getpeername(SOCKET s, sockaddr* address, int* length);

// The options Winsock 1.1 names for a stream socket: SO_DEBUG, SO_REUSEADDR, SO_KEEPALIVE,
// SO_DONTROUTE, SO_LINGER, SO_DONTLINGER, SO_OOBINLINE, SO_SNDBUF, SO_RCVBUF and TCP_NODELAY,
// and for getsockopt also SO_ACCEPTCONN and SO_TYPE. WSAEINVAL for a level other than
// SOL_SOCKET and IPPROTO_TCP, or a negative buffer size; WSAENOPROTOOPT for another option
// (SO_BROADCAST, SO_ERROR among them: reading the system's pending error would take it from the
// FD_CONNECT or FD_CLOSE that has to report it); WSAEFAULT when optval is null or the length
// is shorter than the option's value (an int, or a linger). getsockopt sets *optlen to the
// value's size. A socket that accept returns has the listening socket's options.
// - SO_SNDBUF and SO_RCVBUF read back as they were set, within the system's bounds.
// - SO_REUSEADDR is kept as set and changes nothing: without it a socket already binds to a
//   port whose only holders are connections still closing (TIME_WAIT), as Winsock's does, and
//   a port that a live socket is bound to or listens on is taken (WSAEADDRINUSE) either way.
// - SO_LINGER with a timeout: closesocket of a blocking socket waits up to that long for the
//   unsent data. One that WSAAsyncSelect made non-blocking closes at once and the system sends
//   the rest in the background (Winsock would answer WSAEWOULDBLOCK and keep the socket open).
PONDMARK_EXPORT int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
PONDMARK_EXPORT int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);

[[nodiscard]] PONDMARK_EXPORT u_short htons(u_short value) noexcept;
[[nodiscard]] PONDMARK_EXPORT u_short ntohs(u_short value) noexcept;
[[nodiscard]] PONDMARK_EXPORT u_long htonl(u_long value) noexcept;
[[nodiscard]] PONDMARK_EXPORT u_long ntohl(u_long value) noexcept;

// Makes the socket non-blocking and posts each event of `events` to `window` as `message`
// (events 0: no more notifications). 0 on success, SOCKET_ERROR on failure (WSAEINVAL when
// `window` is not a window). A socket that accept returns starts with the listening socket's
// selection, until it is selected itself.
PONDMARK_EXPORT int WSAAsyncSelect(SOCKET s, win32::HWND window, win32::UINT message, long events);
// Looks the name up on a worker; on completion posts `message` to `window` with wParam = the
// task handle and lParam = WSAMAKEASYNCREPLY(length, error), after writing a hostent (whose
// pointers point inside `buffer`) into `buffer` on the window's thread just before the message
// is dispatched. The entry starts at the start of `buffer`; read its fields with a memory copy
// when `buffer` is not aligned for a pointer.
// NOTE: An entry larger than `buffer` is cut to it, where Winsock would refuse it with
// WSAENOBUFS: some eighty IPv4 addresses fill MAXGETHOSTSTRUCT, and a name with more must still
// be reachable by callers that, like most, connect to its first address. The cut entry holds
// the name, whole, and the first addresses that fit, in the resolver's order, the first always;
// the alias list is empty. WSAENOBUFS comes only when the name and its first address do not
// fit: a name cut short or left out would misname the host, and in MAXGETHOSTSTRUCT that takes
// a name of some 960 characters, far beyond what the DNS allows. In both cases the low word
// holds the length the whole entry needs (at most 0xFFFF), else 0. Returns the task handle, 0
// on failure (WSAEINVAL when `window` is not a window).
[[nodiscard]] PONDMARK_EXPORT HANDLE WSAAsyncGetHostByName(win32::HWND window, win32::UINT message, const char* name,
                                                           char* buffer, int length);
// After it returns, nothing is posted for the task and its buffer is never written; a
// completion still queued is dropped. WSAEINVAL for an unknown task, WSAEALREADY when its
// completion has already been taken from the queue.
PONDMARK_EXPORT int WSACancelAsyncRequest(HANDLE task);

// Not Winsock 1.1, for the send pump's worker: blocks the calling thread until `s` can take
// more data (0), without spinning. SOCKET_ERROR with WSAENOTSOCK when the socket is closed
// meanwhile (closesocket wakes the waiter), with WSAEINTR when TerminateThread asked the
// calling worker to stop, or with the socket's own error.
PONDMARK_EXPORT int WaitUntilWritable(SOCKET s);

}

}  // namespace pondmark
