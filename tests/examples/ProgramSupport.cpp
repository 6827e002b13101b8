/*
 * Starts programs as child processes for the tests and holds the test's ends of their standard
 * streams. A ChildProcess spawns in its constructor, is then fed, read and signalled, and gives
 * its exit status to one Wait; the destructor kills and reaps a child that was not waited for.
 * EchoServer builds on it and learns its port from the server's first line of output. The other
 * helpers prepare or check such runs, with temporary files, a freshly built locale, converted
 * text, argument lists and a running hash of a stream.
 */
#include "tests/examples/ProgramSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// POSIX leaves the declaration to the program. The ChildProcess constructor reads it to pass the
// test's variables on.
extern char** environ;

namespace pondmark {

namespace exampletest {

namespace {

using Clock = std::chrono::steady_clock;

// A connected pair of local stream sockets: the first end reads, the second writes.
[[nodiscard]] std::pair<Fd, Fd> MakeSocketPair()
{
    int ends[2];
    // Close-on-exec matters here as it does in MakePipe. The order of the ends matches too, so the
    // constructor can use either function for the output.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair failed");
    return { Fd(ends[0]), Fd(ends[1]) };
}

[[nodiscard]] std::pair<Fd, Fd> MakePipe()
{
    int ends[2];
    // Close-on-exec keeps both ends out of the child, apart from the copies that dup2 makes
    // without the flag. Otherwise the child would hold the writing end of its own input and never
    // see it end.
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    return { Fd(ends[0]), Fd(ends[1]) };
}

[[nodiscard]] constexpr bool SanitizerBuild() noexcept
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// An absolute path, because posix_spawn does not search PATH.
constexpr const char* kUnshare = "/usr/bin/unshare";

// The words that run `program` in a mount namespace of its own where /proc (or, for the
// sanitizers, the program's fd directory) is an empty file system. unshare and the shell each
// run the next program in their own process, so the program keeps the process id it started
// with, and the test reads its /proc entries as usual.
[[nodiscard]] std::vector<std::string> WithoutProcWords(std::vector<std::string> program)
{
    std::vector<std::string> words { kUnshare, "--mount" };
    // An ordinary user may mount only inside a user namespace in which it is mapped to root.
    if (geteuid() != 0)
        words.emplace_back("--map-root-user");
    // The shell replaces $$ with its own process id. The exec at the end of the script keeps that
    // id, so the covered directory is the program's own.
    const std::string covered = SanitizerBuild() ? "\"/proc/$$/fd\"" : "/proc";
    words.insert(words.end(), { "/bin/sh", "-c",
                                "mount -t tmpfs -o size=4k pondmark-no-proc " + covered + " && exec \"$0\" \"$@\"" });
    // After -c and its script, sh takes the next word as $0 and the rest as "$@", so the program
    // and its arguments arrive unchanged, spaces included.
    words.insert(words.end(), program.begin(), program.end());
    return words;
}

}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments, Input input)
    : ChildProcess(path, arguments, [input] {
        Setup setup;
        setup.input = input;
        return setup;
    }())
{
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments, const Setup& setup)
{
    // A program that ends early must fail the test, not kill it with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // All three pairs are made even if the setup sends a stream elsewhere. The unused end closes
    // with this constructor, so reading Out() then gives end of file at once instead of blocking.
    auto [inRead, inWrite] = MakePipe();
    auto [outRead, outWrite] = setup.outputOnSocket ? MakeSocketPair() : MakePipe();
    auto [errRead, errWrite] = MakePipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (setup.input) {
    case Input::Pipe:
        posix_spawn_file_actions_adddup2(&actions, inRead.Get(), STDIN_FILENO);
        break;
    case Input::Null:
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        break;
    case Input::File:
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, setup.inputFile.c_str(), O_RDONLY, 0);
        break;
    // The child starts without descriptor 0, so the first file it opens gets that number.
    case Input::Closed:
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
        break;
    }
    // closeOutput takes precedence over outputFile, and outputFile over the pipe or socket.
    if (setup.closeOutput)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else if (!setup.outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    else
        posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
    // The same precedence for the error stream. A negative errorFd means none; a given one is only
    // copied and stays the caller's to close.
    if (setup.closeError)
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    else if (setup.errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, setup.errorFd, STDERR_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);

    // The setup's variables replace the test's own of the same name (getenv takes the first).
    const auto nameOf = [](std::string_view variable) { return variable.substr(0, variable.find('=')); };
    std::vector<std::string> variables = setup.environment;
    for (char** variable = environ; *variable; ++variable) {
        // If the setup has "LC_ALL=x" and the test has "LC_ALL=C", both names are "LC_ALL" and the
        // test's entry is left out.
        const std::string_view name = nameOf(*variable);
        const bool replaced = std::any_of(setup.environment.begin(), setup.environment.end(),
                                          [&](const std::string& own) { return nameOf(own) == name; });
        if (!replaced)
            variables.emplace_back(*variable);
    }
    // The pointers lead into the strings of `variables`, so that vector must not change before
    // posix_spawn has run. The same holds for argv and `words`.
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::vector<std::string> words { path };
    words.insert(words.end(), arguments.begin(), arguments.end());
    if (setup.withoutProc)
        words = WithoutProcWords(std::move(words));
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The child starts with the default signal mask and dispositions, whatever the test has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // posix_spawn returns the error number instead of setting errno. Actions and attributes are
    // destroyed before it is looked at, so a failed start releases them too.
    const int error = posix_spawn(&m_pid, words.front().c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(error));
    // A pidfd lets Wait poll for the end with a safety timeout (glibc's wrapper lacks C linkage
    // in C++ on some releases, so the system call is made directly).
    m_pidFd = Fd(static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0)));
    // Only the test's ends are kept. The child's ends close on return, which lets reads of m_out
    // and m_err reach end of file once the child is gone.
    m_in = std::move(inWrite);
    m_out = std::move(outRead);
    m_err = std::move(errRead);
}

ChildProcess::~ChildProcess()
{
    // Once a child is reaped, the kernel may give its process id to another process, so it must
    // not be signalled or waited for again. Signal keeps to the same rule.
    if (m_reaped || m_pid < 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
}

void ChildProcess::Signal(int signal) const
{
    if (!m_reaped)
        kill(m_pid, signal);
}

// Gives an empty string if the link cannot be read, for instance because the descriptor is not
// open or the process is gone.
std::string ChildProcess::DescriptorTarget(int fd) const
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(m_pid) + "/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

// Gives the exit status once. The result is empty after a timeout, after death by a signal, and on
// any call after the child was reaped. A timeout leaves m_reaped false, so the destructor still
// kills the child.
std::optional<int> ChildProcess::Wait()
{
    if (m_reaped)
        return std::nullopt;
    if (!WaitReady(m_pidFd.Get(), POLLIN, Clock::now() + kSafetyTimeout))
        return std::nullopt;
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid)
        return std::nullopt;
    // Set before the kind of ending is examined, because a child killed by a signal has been
    // reaped as well.
    m_reaped = true;
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

int ChildProcess::Threads() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    // For "Threads:\t3" the text after the eight characters is "\t3"; stoi skips the tab and gives
    // 3.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:"))
            return std::stoi(line.substr(8));
    return -1;
}

int ChildProcess::OpenDescriptors() const
{
    DIR* directory = opendir(("/proc/" + std::to_string(m_pid) + "/fd").c_str());
    if (!directory)
        return -1;
    int count = 0;
    // Skips "." and "..", so entries 0, 1 and 2 count as 3. The descriptor behind `directory`
    // belongs to the test and is not in the child's list.
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(directory);
    return count;
}

std::optional<std::string> ChildProcess::WhyProcCannotBeHidden()
{
    if (access(kUnshare, X_OK) != 0)
        return std::string(kUnshare) + " is not installed (util-linux)";
    Setup setup;
    // With /dev/null as input, descriptor 0 is surely open, so its entry can be absent only if the
    // directory is covered.
    setup.input = Input::Null;
    setup.withoutProc = true;
    ChildProcess probe("/bin/sh", { "-c", "test ! -e /proc/self/fd/0" }, setup);
    // Read to the end before Wait, so a child with much to say cannot block on a full pipe. An
    // empty result from Wait also differs from 0 and counts as failure.
    const std::string said = ReadToEnd(probe.Err().Get());
    if (probe.Wait() != 0)
        return "no mount namespace with an empty /proc can be made here: " + said;
    return std::nullopt;
}

EchoServer::EchoServer(const std::vector<std::string>& options)
    : process(PONDMARK_ECHO_PATH, [&] {
        auto arguments = options;
        arguments.insert(arguments.end(), { "--bind", "127.0.0.1", "0" });
        return arguments;
    }())
{
    // Waits for the server's own report, so a test can connect as soon as the constructor returns.
    // Port 0 let the system choose a free port, and this line is where the test learns it.
    const auto line = ReadLine(process.Out().Get());
    constexpr std::string_view prefix = "listening on 127.0.0.1:";
    if (!line || !line->starts_with(prefix))
        throw std::runtime_error("pondmark-echo did not report that it listens");
    port = static_cast<std::uint16_t>(std::stoul(line->substr(prefix.size())));
}

void StreamHash::Add(std::string_view bytes) noexcept
{
    // The value depends on the bytes and their order, not on how they are cut up: "ab" at once
    // equals "a" and then "b". Sender and receiver may therefore use different block sizes. The
    // cast keeps bytes from 0x80 up from being sign-extended.
    for (const char c : bytes) {
        m_value ^= static_cast<unsigned char>(c);
        m_value *= 0x100000001b3ULL;
    }
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view rest = path;
    // With "/usr/local/bin:/usr/bin" the first turn tries the first directory and leaves
    // "/usr/bin". The last entry has no colon, so substr takes all of it and the loop ends.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

}

namespace exampletest {

TemporaryFile::TemporaryFile(std::string_view contents)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pondmark-example-XXXXXX").string();
    // mkstemp writes the chosen name over the X characters, so `pattern` holds the real path
    // afterwards.
    Fd fd(mkstemp(pattern.data()));
    if (!fd.Valid() || !WriteAll(fd.Get(), contents))
        throw std::runtime_error("cannot write a temporary file");
    m_path = pattern;
}

TemporaryFile::~TemporaryFile()
{
    // The overload with an error code does not throw when the file is already gone, which matters
    // in a destructor.
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

BuiltLocale::BuiltLocale(const std::string& source, const std::string& charmap, const std::string& name)
    : m_name(name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pondmark-locale-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return;
    // Stored before localedef runs, so the destructor removes the directory even if no locale
    // comes of it.
    m_directory = pattern;
    const std::string target = m_directory + "/" + name;
    // localedef may warn (and exit non-zero) about the charmap while it still writes the locale.
    ChildProcess localedef("/usr/bin/env", { "localedef", "-i", source, "-f", charmap, target },
                           ChildProcess::Input::Null);
    (void)ReadToEnd(localedef.Out().Get());
    (void)localedef.Wait();
    // Success is judged by the written file, since the exit status may report mere warnings.
    m_built = std::filesystem::exists(target + "/LC_CTYPE");
}

BuiltLocale::~BuiltLocale()
{
    if (m_directory.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

// Meant for a child's environment: glibc looks below LOCPATH for the locale that LC_ALL names,
// which is the directory the constructor filled.
std::vector<std::string> BuiltLocale::Environment() const
{
    // glibc keeps a copy of LOCPATH that it never frees; that is not the program's leak.
    return { "LOCPATH=" + m_directory, "LC_ALL=" + m_name, "ASAN_OPTIONS=detect_leaks=0" };
}

std::string ConvertFromUtf8(std::string_view utf8, const char* codePage)
{
    // iconv_open takes the target encoding first and the source second.
    const iconv_t converter = iconv_open(codePage, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert to ") + codePage);
    std::string in(utf8);
    // Leaves four bytes of output for each byte of input and 16 more. The three bytes of a euro
    // sign get 28.
    std::string out(in.size() * 4 + 16, '\0');
    char* inNext = in.data();
    std::size_t inLeft = in.size();
    char* outNext = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(converter, &inNext, &inLeft, &outNext, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("iconv failed");
    // iconv has lowered outLeft by what it wrote. If one byte came out of those 28, outLeft is 27
    // and the string shrinks to 1.
    out.resize(out.size() - outLeft);
    return out;
}

std::vector<std::string> CatArguments(bool timerMode, std::uint16_t port)
{
    std::vector<std::string> arguments;
    if (timerMode)
        arguments.push_back("--timer");
    arguments.insert(arguments.end(), { "127.0.0.1", std::to_string(port) });
    return arguments;
}

}

}  // namespace pondmark
