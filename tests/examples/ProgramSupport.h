#pragma once

// What the tests of the example programs share: a child process with pipes on its standard
// streams, waits on descriptors with a safety timeout, plain POSIX peers on loopback, and a
// streaming hash for large transfers.

#include "platform/posix/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace exampletest {

// Turns a hang into a failure; never part of a pass condition.
inline constexpr std::chrono::seconds kSafetyTimeout { 120 };

// An owned file descriptor, closed when it goes.
using Fd = posix::UniqueFd;

// A program started with its standard input, output and error on pipes (or, for input, on
// /dev/null when asked). Killed and reaped if it still runs when the object goes.
class ChildProcess {
public:
    enum class Input { Pipe, Null };
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments, Input input = Input::Pipe);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] Fd& In() noexcept { return m_in; }
    [[nodiscard]] Fd& Out() noexcept { return m_out; }
    [[nodiscard]] Fd& Err() noexcept { return m_err; }
    void Signal(int signal) const;
    // Waits for the program to end: its exit status, or nothing when it was killed by a
    // signal or did not end within the safety timeout.
    [[nodiscard]] std::optional<int> Wait();

private:
    pid_t m_pid { -1 };
    Fd m_pidFd;
    Fd m_in;
    Fd m_out;
    Fd m_err;
    bool m_reaped { false };
};

// Reads one line (without its "\n") from `fd`, a byte at a time so nothing after it is taken.
[[nodiscard]] std::optional<std::string> ReadLine(int fd);
// Reads until the end of the stream (or the safety timeout).
[[nodiscard]] std::string ReadToEnd(int fd);
// Writes all of `bytes`; false when the reader has gone.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);
// Reads exactly `count` bytes; fewer when the stream ended or the time ran out.
[[nodiscard]] std::string ReadExactly(int fd, std::size_t count);

// Starts pondmark-echo on 127.0.0.1 port 0 and reads back the port from its first line.
struct EchoServer {
    explicit EchoServer(const std::vector<std::string>& options = {});
    ChildProcess process;
    std::uint16_t port { 0 };
};

// A POSIX listening socket on 127.0.0.1 with a port of the system's choosing.
class PeerListener {
public:
    PeerListener();
    [[nodiscard]] std::uint16_t Port() const noexcept { return m_port; }
    // Waits (up to the safety timeout) for a connection; an invalid Fd when none came.
    [[nodiscard]] Fd Accept() const;

private:
    Fd m_fd;
    std::uint16_t m_port { 0 };
};

// A blocking POSIX socket connected to 127.0.0.1:port (invalid when refused).
[[nodiscard]] Fd ConnectTo(std::uint16_t port);
// A port on 127.0.0.1 where nothing listens, held for as long as the returned socket lives.
[[nodiscard]] Fd ReserveClosedPort(std::uint16_t& port);
[[nodiscard]] std::uint16_t LocalPortOf(int fd);

// A reproducible byte stream that covers every byte value.
class PatternStream {
public:
    explicit PatternStream(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) { }
    void Fill(std::span<char> out);

private:
    std::uint64_t m_state;
};

// FNV-1a, 64 bits, fed in pieces.
class StreamHash {
public:
    void Add(std::string_view bytes) noexcept;
    [[nodiscard]] std::uint64_t Value() const noexcept { return m_value; }

private:
    std::uint64_t m_value { 0xcbf29ce484222325ULL };
};

// True when `program` can be found on PATH (for the standard peers nc and socat).
[[nodiscard]] bool OnPath(const std::string& program);

}
