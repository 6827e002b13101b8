#pragma once

// Plain peers on 127.0.0.1, the far ends of the connections that tests make, with waits
// bounded by the safety timeout: POSIX sockets, or on Windows the system's Winsock
// (windows/LoopbackPeers.cpp). No GoogleTest in here, so that the fuzz targets can use it too.

// The owned descriptor or socket, Fd: posix/PeerFd.h or windows/PeerFd.h, as the build chooses.
#include "PeerFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pondmark {

namespace testsupport {

// Waits until `fd` is ready for `events` (poll's POLLIN, POLLOUT) or the deadline passes.
[[nodiscard]] bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline);

// A POSIX socket listening on 127.0.0.1, on a port of the system's choosing.
class PeerListener {
public:
    explicit PeerListener(int backlog = 64);
    [[nodiscard]] std::uint16_t Port() const noexcept { return m_port; }
    // Waits (up to the safety timeout) for a connection; an invalid Fd when none came.
    [[nodiscard]] Fd Accept() const;
    // A connection that is already waiting, or an invalid Fd at once.
    [[nodiscard]] Fd TryAccept() const;

private:
    Fd m_fd;
    std::uint16_t m_port { 0 };
};

// A blocking POSIX socket connected to 127.0.0.1:port; invalid when the connection failed.
[[nodiscard]] Fd ConnectPeer(std::uint16_t port);
// A port on 127.0.0.1 where nothing listens (bound, not listening), held while the Fd lives.
[[nodiscard]] Fd ReserveClosedPort(std::uint16_t& port);
// The local and remote ports of a POSIX socket (0 when it has none).
[[nodiscard]] std::uint16_t LocalPortOf(int fd);
[[nodiscard]] std::uint16_t RemotePortOf(int fd);

// Writes all of `bytes` to a socket or a pipe; false when the reader has gone.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);
// Reads exactly `count` bytes; fewer when the stream ended or the safety timeout ran out.
[[nodiscard]] std::string ReadExactly(int fd, std::size_t count);
// Reads one line (without its "\n"), a byte at a time so nothing after it is taken; nothing
// when the stream ended or the safety timeout ran out first.
[[nodiscard]] std::optional<std::string> ReadLine(int fd);
// Reads until the end of the stream (or the safety timeout); what came.
[[nodiscard]] std::string ReadToEnd(int fd);
// What came until the end of the stream, and whether the stream did end (a close or a reset)
// rather than the safety timeout running out first.
struct StreamRead {
    std::string bytes;
    bool ended { false };
};
[[nodiscard]] StreamRead ReadUntilTheEnd(int fd);
// Reads and drops what comes until the peer closes (or resets); false when the safety timeout
// ran out first.
[[nodiscard]] bool WaitForClose(int fd);
// One read of at most `size` bytes, waiting for them: the count, 0 at the end of the stream,
// -1 on an error (a reset, or a socket shut down meanwhile).
[[nodiscard]] long long ReadSome(int fd, char* buffer, std::size_t size);
// True when a read would not wait now (bytes, or the end of the stream, are there).
[[nodiscard]] bool ReadableNow(int fd);
// Stops sending: the other end sees a graceful close once it has read everything.
void ShutdownSend(int fd);
// Stops sending and receiving: a writer held by a full connection is let go.
void ShutdownBoth(int fd);
// Closes with a reset (SO_LINGER 0) instead of a graceful close.
void ResetClose(Fd& fd);

// True in a Windows program that runs under Wine rather than on Windows: where Wine's sockets
// lose what Windows tells (a reset reads as a graceful close), a test says so and skips.
[[nodiscard]] bool RunningUnderWine() noexcept;

}

}  // namespace pondmark
