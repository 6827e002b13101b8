#pragma once

// The servers that GUI tests start for themselves (Xvfb, a session bus, a window manager): a
// child process that is sent SIGTERM should the test process end first, so that a test that a
// sanitizer aborts leaves no server behind. Start from the thread that will outlive the child
// (the test's main thread): the kernel sends the signal when the starting thread ends.

#include <string>
#include <sys/types.h>
#include <vector>

namespace pondmark {

namespace guitest {

struct ChildStart {
    std::vector<std::string> arguments;  // the program, looked up on PATH, and its arguments
    std::vector<std::string> environment;  // NAME=value; empty: this process's environment
    int passFd { -1 };  // a descriptor of this process to hand to the child ...
    int asFd { -1 };    // ... under this number
};

// The child's pid, or -1 when it could not be started. Its standard output and error go nowhere.
[[nodiscard]] pid_t StartChild(const ChildStart& start);

// Sends SIGTERM and reaps the child.
void StopChild(pid_t pid);

}

}  // namespace pondmark
