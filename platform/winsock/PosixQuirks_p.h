#pragma once

// Every place where POSIX sockets answer differently from Winsock, gathered here so that the
// rest of the layer reads as plain Winsock. Each quirk carries its reason.

#include "platform/posix/RetryOnInterrupt.h"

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
