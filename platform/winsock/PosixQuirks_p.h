#pragma once

// Every place where POSIX sockets answer differently from Winsock, gathered here so that the
// rest of the layer reads as plain Winsock. Each quirk carries its reason.

#include "platform/posix/RetryOnInterrupt.h"

// The system's, from <netinet/in.h>, which may only come after Winsock.h.
struct sockaddr_in;

namespace pondmark {

namespace winsock::detail {

// Winsock's code for an errno value of a socket call.
[[nodiscard]] int WinsockErrorFromErrno(int error) noexcept;

// A signal that arrives during a socket call makes it fail with EINTR; Winsock has no such
// failure for a call that nobody cancelled, so the call is simply made again.
using posix::RetryOnInterrupt;

// Writing to a socket whose peer has gone raises SIGPIPE, which would end the program;
// Winsock reports it as an error of send instead.
[[nodiscard]] int SendFlags(int winsockFlags) noexcept;
// The system's flags for recv's Winsock flags (the bits Winsock defines map one to one);
// -1 for a flag that Winsock does not define.
[[nodiscard]] int ReceiveFlags(int winsockFlags) noexcept;

// Socket descriptors must not leak into programs that the process starts.
[[nodiscard]] int SocketTypeFlags() noexcept;

// Winsock lets a socket bind to a port whose only holders are connections still closing (in
// TIME_WAIT after this computer closed first), so that a server restarts on its port at once,
// while a socket bound or listening there keeps the port. Linux lets such a bind through only
// with SO_REUSEADDR on the new socket and on the old connections, and with it would let two
// merely bound sockets share a port as well. So the bind goes as asked first, and only a port
// in use is tried again with SO_REUSEADDR, which goes off again afterwards. 0 or errno.
[[nodiscard]] int BindOverClosingConnections(int fd, const ::sockaddr_in& local) noexcept;
// The old connections' half of that: a listening socket keeps SO_REUSEADDR on, and the
// connections it accepts inherit it and carry it into TIME_WAIT.
[[nodiscard]] bool LetAcceptedConnectionsBeBoundOver(int fd) noexcept;

// Linux's close waits out SO_LINGER's timeout even on a non-blocking socket, on whichever
// thread lets go of the socket last; Winsock's closesocket of a non-blocking socket never
// blocks. Lingering is turned off before such a socket closes, and the system sends what is
// left in the background.
void StopCloseFromWaiting(int fd) noexcept;

// Winsock starts every socket blocking and WSAAsyncSelect makes it non-blocking for good.
[[nodiscard]] bool MakeNonBlocking(int fd) noexcept;

// The pending error of a socket (SO_ERROR), as errno; 0 when there is none.
[[nodiscard]] int PendingSocketError(int fd) noexcept;

// Linux accepts a peek of one byte with no data and answers EAGAIN; Winsock's notifications
// need to tell "data waiting" from "end of stream" from "reset", which only a peek can.
enum class ReadSide { Data, EndOfStream, Error, Nothing };
struct ReadSideState {
    ReadSide side { ReadSide::Nothing };
    int error { 0 };  // errno, for ReadSide::Error
};
[[nodiscard]] ReadSideState PeekReadSide(int fd) noexcept;

}

}  // namespace pondmark
