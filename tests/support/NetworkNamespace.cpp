/*
 * Forks a child that reports back over a pipe. In the child, RunChild enters a new network
 * namespace, runs the ip commands through RunIp, then the body, and writes one answer: an outcome
 * byte followed by text. The parent gathers the answer until the pipe ends or the deadline passes,
 * kills a child that is late, reaps it, and only then turns its exit state and answer into a
 * NamespaceRun. The body works on a forked copy of memory, so its returned string is what reaches
 * the parent.
 */
#include "tests/support/NetworkNamespace.h"

#include "tests/support/LoopbackPeers.h"
#include "tests/support/SafetyTimeout.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <sstream>

extern char** environ;

namespace pondmark {

namespace testsupport {

namespace {

// The first byte the child writes says how it went; the rest is the text.
constexpr char kRan = 'R';
constexpr char kUnavailable = 'U';
constexpr char kFailed = 'F';

// "ip" and the words of the command.
std::vector<std::string> IpArguments(const std::string& command)
{
    // Words are split at white space with no quoting, so no argument can contain a space. "link
    // set lo up" becomes ip, link, set, lo, up.
    std::vector<std::string> words { "ip" };
    std::istringstream stream(command);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// The status is the raw value from waitpid, to be read with WIFEXITED and its kin, and means
// something only when started is true.
struct IpResult {
    bool started { false };
    int status { -1 };
    std::string output;
};

// Runs `ip` with the words of `command`, its output gathered for a failure message.
IpResult RunIp(const std::string& command)
{
    IpResult result;
    auto words = IpArguments(command);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    // The argument list must end in a null pointer. The others point into words, which must stay
    // unchanged until the spawn.
    argv.push_back(nullptr);

    int output[2] = { -1, -1 };
    // Both ends close on exec; ip keeps just the copies that dup2 makes as its stdout and stderr,
    // as those do not carry the flag.
    if (::pipe2(output, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned == 0) {
        result.started = true;
        char chunk[512];
        // With this process's write end closed, the read ends once ip is done. Reading before
        // waitpid matters: ip could otherwise block on a full pipe while being waited for.
        for (;;) {
            const auto got = ::read(output[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            result.output.append(chunk, static_cast<std::size_t>(got));
        }
        while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) { }
    }
    ::close(output[0]);
    return result;
}

[[noreturn]] void RunChild(int report, const std::vector<std::string>& ipCommands, const std::function<std::string()>& body)
{
    std::string answer;
    // Done after the fork, so the calling process stays in its own network namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        answer = std::string(1, kUnavailable) + "cannot make a network namespace here: " + std::strerror(errno);
    } else {
        answer = std::string(1, kRan);
        // A new network namespace starts with its loopback down, so this goes before the caller's
        // commands.
        std::vector<std::string> commands { "link set lo up" };
        commands.insert(commands.end(), ipCommands.begin(), ipCommands.end());
        for (const auto& command : commands) {
            const auto ip = RunIp(command);
            if (!ip.started) {
                answer = std::string(1, kUnavailable) + "cannot run ip (iproute2)";
                break;
            }
            if (!WIFEXITED(ip.status) || WEXITSTATUS(ip.status) != 0) {
                answer = std::string(1, kFailed) + "ip " + command + " failed: " + ip.output;
                break;
            }
        }
        // Still the single outcome byte, so no command failed and the body may run.
        if (answer.size() == 1) {
            try {
                answer += body();
            } catch (const std::exception& error) {
                // Replaces the whole answer, so the outcome byte turns from ran to failed.
                answer = std::string(1, kFailed) + "the body threw: " + error.what();
            } catch (...) {
                answer = std::string(1, kFailed) + "the body threw";
            }
        }
    }
    // The parent reads a short answer as a failure, so a write that fails needs no answer here.
    (void)WriteAll(report, answer);
    ::close(report);
    // No exit handlers or static destructors of the parent's copy: they are the parent's.
    ::_exit(0);
}

}

NamespaceRun RunInNetworkNamespace(const std::vector<std::string>& ipCommands, const std::function<std::string()>& body)
{
    NamespaceRun run;
    int report[2] = { -1, -1 };
    if (::pipe2(report, O_CLOEXEC) != 0) {
        run.message = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.message = std::string("fork: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return run;
    }
    if (child == 0) {
        ::close(report[0]);
        // Does not return, so the child never goes on into the parent's code below.
        RunChild(report[1], ipCommands, body);
    }
    ::close(report[1]);

    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    bool hung = false;
    // The parent has closed its write end, so the read returns 0 once the child has closed its own
    // or died.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            hung = true;
            break;
        }
        pollfd readable { report[0], POLLIN, 0 };
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // Zero from poll means that the time ran out; a negative result is an error of poll
            // itself.
            hung = ready == 0;
            break;
        }
        char chunk[4096];
        const auto got = ::read(report[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    if (hung)
        ::kill(child, SIGKILL);
    int status = 0;
    // Comes after the kill, as waiting for a hung child would hang the parent too. Reaping also
    // leaves no zombie behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }

    // Asked first, because a child killed above also counts as signalled and would be reported as
    // dead of SIGKILL instead of late.
    if (hung) {
        run.message = "the child did not finish in time";
    } else if (WIFSIGNALED(status)) {
        run.message = std::string("the child died of signal ") + std::to_string(WTERMSIG(status));
    } else if (answer.empty()) {
        run.message = "the child reported nothing (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    } else {
        // "Rlo" becomes Ran with the output "lo". A lone "R" is a body that returned an empty
        // string, which differs from no answer at all.
        const char outcome = answer.front();
        answer.erase(0, 1);
        if (outcome == kRan) {
            run.outcome = NamespaceRun::Outcome::Ran;
            run.output = std::move(answer);
        } else {
            run.outcome = outcome == kUnavailable ? NamespaceRun::Outcome::Unavailable : NamespaceRun::Outcome::Failed;
            run.message = std::move(answer);
        }
    }
    return run;
}

}

}  // namespace pondmark
