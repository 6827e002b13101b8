#pragma once

// pondmark-echo in a process of its own, listening on 127.0.0.1 on a port of the system's
// choosing, optionally under a wrapper (valgrind). Stopped with SIGTERM when it goes.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pondmark {

namespace reliability {

class EchoProcess {
public:
    // `wrapper` comes before the program on the command line; `timerMode` adds --timer.
    EchoProcess(const std::string& program, bool timerMode, std::vector<std::string> wrapper = {});
    ~EchoProcess();
    EchoProcess(const EchoProcess&) = delete;
    EchoProcess& operator=(const EchoProcess&) = delete;

    // 0 when it never said where it listens.
    [[nodiscard]] std::uint16_t Port() const noexcept { return m_port; }
    [[nodiscard]] pid_t Pid() const noexcept { return m_pid; }
    // Sends SIGTERM and waits; the exit status, or nothing when it did not exit normally.
    std::optional<int> Stop();
    // What it wrote to standard error (read once it has stopped).
    [[nodiscard]] std::string ErrorOutput() const;

private:
    pid_t m_pid { -1 };
    std::uint16_t m_port { 0 };
    int m_stdout { -1 };
    std::string m_stderrPath;
};

}

}  // namespace pondmark
