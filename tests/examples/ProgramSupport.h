#pragma once

// What the tests of the example programs use besides the shared test support (peers on
// loopback, reads and writes with a safety timeout, byte patterns): a child process with pipes
// on its standard streams, and a streaming hash for large transfers.

#include "tests/support/TestSupport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace pondmark {

namespace exampletest {

using namespace testsupport;

// A program started with its standard input, output and error on pipes (or, for input, on
// /dev/null or a file when asked, and any of the three closed). Killed and reaped if it still
// runs when the object goes.
class ChildProcess {
public:
    enum class Input { Pipe, Null, File, Closed };
    struct Setup {
        Input input { Input::Pipe };
        std::string inputFile;  // for Input::File
        bool closeOutput { false };
        bool outputOnSocket { false };  // standard output on a local stream socket, not a pipe
        std::string outputFile;  // standard output written to this file (or /dev/null) instead
        bool closeError { false };
        int errorFd { -1 };  // a descriptor of the test's own to be standard error, not a pipe
        // Run where /proc shows nothing of the program's descriptors, as in a container or a
        // build sandbox without /proc (see ProcCanBeHidden).
        bool withoutProc { false };
        std::vector<std::string> environment;  // NAME=VALUE, added to the test's own
    };
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments, Input input = Input::Pipe);
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments, const Setup& setup);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] Fd& In() noexcept { return m_in; }
    [[nodiscard]] Fd& Out() noexcept { return m_out; }
    [[nodiscard]] Fd& Err() noexcept { return m_err; }
    void Signal(int signal) const;
    [[nodiscard]] pid_t Pid() const noexcept { return m_pid; }
    // What the program's descriptor `fd` refers to ("/dev/null", "pipe:[...]", ...).
    [[nodiscard]] std::string DescriptorTarget(int fd) const;
    // Waits for the program to end: its exit status, or nothing when it was killed by a
    // signal or did not end within the safety timeout.
    [[nodiscard]] std::optional<int> Wait();
    // The program's threads and open descriptors, read from the test's own /proc (-1 when
    // unknown).
    [[nodiscard]] int Threads() const;
    [[nodiscard]] int OpenDescriptors() const;

    // Why Setup::withoutProc cannot work on this machine, or nothing when it can: the program
    // runs in a mount namespace of its own (unshare(1); as root, or as the root of a user
    // namespace of its own) with an empty file system over /proc. The sanitizers' run time
    // reads /proc/self/maps, so in their builds only the program's own fd directory is
    // covered, which is all that a program can find its descriptors through.
    [[nodiscard]] static std::optional<std::string> WhyProcCannotBeHidden();

private:
    pid_t m_pid { -1 };
    Fd m_pidFd;
    Fd m_in;
    Fd m_out;
    Fd m_err;
    bool m_reaped { false };
};

// Starts pondmark-echo on 127.0.0.1 port 0 and reads back the port from its first line.
struct EchoServer {
    explicit EchoServer(const std::vector<std::string>& options = {});
    ChildProcess process;
    std::uint16_t port { 0 };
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

// A file of the test's own in the temporary directory, removed when the object goes.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view contents);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    [[nodiscard]] const std::string& Path() const noexcept { return m_path; }

private:
    std::string m_path;
};

// A locale built from the system's sources into a directory of the test's own (LOCPATH), for a
// locale that the machine has not generated; removed when the object goes.
class BuiltLocale {
public:
    // Builds `name` (say "ja_JP.eucJP") from `source` ("ja_JP") and `charmap` ("EUC-JP").
    BuiltLocale(const std::string& source, const std::string& charmap, const std::string& name);
    ~BuiltLocale();
    BuiltLocale(const BuiltLocale&) = delete;
    BuiltLocale& operator=(const BuiltLocale&) = delete;
    // False when this machine cannot build it (no localedef, no sources).
    [[nodiscard]] bool Built() const noexcept { return m_built; }
    // The variables that make a child use it.
    [[nodiscard]] std::vector<std::string> Environment() const;

private:
    std::string m_directory;
    std::string m_name;
    bool m_built { false };
};

// `utf8` in the character set `codePage`, by iconv.
[[nodiscard]] std::string ConvertFromUtf8(std::string_view utf8, const char* codePage);

// pondmark-cat's arguments for a peer on 127.0.0.1 at `port`, in timer mode when asked.
[[nodiscard]] std::vector<std::string> CatArguments(bool timerMode, std::uint16_t port);

}

}  // namespace pondmark
