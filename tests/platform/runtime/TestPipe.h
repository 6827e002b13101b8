#pragma once

// A pipe for the error report's tests, and standard error redirected into one: POSIX
// descriptors (posix/TestPipe.cpp), or on Windows a pipe of the system's whose write end is a
// C run-time descriptor, as the report takes it (windows/TestPipe.cpp).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace pondmark {

namespace testpipe {

// A pipe whose ends close with it.
class Pipe {
public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // The write end, as the report is given it.
    [[nodiscard]] int Write() const noexcept;
    void CloseRead() noexcept;
    // Fills the pipe until it takes no more; the write end stays blocking.
    void Fill() const;
    // What has been written and not read yet, without waiting for more.
    [[nodiscard]] std::string Drain() const;
    // One line with its "\n", waiting for it up to `timeout`; nothing when it did not come.
    [[nodiscard]] std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) const;

private:
    struct Ends;
    std::unique_ptr<Ends> m_ends;
};

// Standard error redirected to a pipe while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    [[nodiscard]] const Pipe& Captured() const noexcept { return m_pipe; }

private:
    Pipe m_pipe;
    int m_saved;
};

}

}  // namespace pondmark
