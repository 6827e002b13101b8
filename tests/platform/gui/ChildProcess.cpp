/*
 * Launches a program with fork and exec and later ends it. The parent builds the argument and
 * environment arrays, and the child sets its death signal, takes the descriptor handed to it and
 * silences its output before it becomes the program. The returned pid is what stopping needs to
 * signal and reap it.
 */
#include "tests/platform/gui/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pondmark {

namespace guitest {

namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}

pid_t StartChild(const ChildStart& start)
{
    // Everything the child needs is made before the fork: between fork and exec it may only make
    // async-signal-safe calls.
    std::vector<std::string> arguments = start.arguments;
    std::vector<std::string> environment = start.environment;
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);
    // An empty list would still give a valid array with just the closing null, a child without
    // variables, so the strings decide.
    char* const* const childEnvironment = environment.empty() ? environ : envp.data();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);  // the test ended before the signal was arranged
    if (start.passFd >= 0 && start.asFd >= 0) {
        // dup2 onto the same number does nothing and would leave close-on-exec set; a real
        // duplicate starts without that flag.
        if (start.passFd == start.asFd)
            ::fcntl(start.asFd, F_SETFD, 0);
        else
            ::dup2(start.passFd, start.asFd);
    }
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(nowhere, STDERR_FILENO);
    ::execvpe(argv[0], argv.data(), childEnvironment);
    ::_exit(127);
}

void StopChild(pid_t pid)
{
    // kill() takes 0 and negative numbers as process groups, so a failed start's -1 must stop
    // here.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

}

}  // namespace pondmark
