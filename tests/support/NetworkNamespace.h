#pragma once

// Runs a piece of a test inside a network namespace of its own, with interfaces, addresses
// and routes that the test chooses, so that the computer's own addresses can be checked
// without touching the real network.
//
// The calling process forks; the child enters a fresh network namespace
// (unshare(CLONE_NEWNET)), brings its loopback up, runs `ip` (iproute2) with each command,
// then runs `body` and sends back the text it returns. Nothing of the namespace outlives the
// child. Assertions inside `body` do not reach the parent: return what was observed and
// compare it there.

#include <functional>
#include <string>
#include <vector>

namespace pondmark {

namespace testsupport {

struct NamespaceRun {
    enum class Outcome {
        Ran,          // `output` holds what the body returned
        Unavailable,  // no namespace could be made here (not root, no iproute2): skip
        Failed,       // an ip command failed, the body threw, or the child crashed or hung
    };
    Outcome outcome { Outcome::Failed };
    std::string output;
    std::string message;  // why, for Unavailable and Failed
};

// Each command is the arguments of one `ip` call, separated by spaces, for example
// "link add eth0 type veth peer name eth1". Waits for the child, at most a generous safety
// time, after which the child is killed and the run failed.
[[nodiscard]] NamespaceRun RunInNetworkNamespace(const std::vector<std::string>& ipCommands,
                                                 const std::function<std::string()>& body);

}

}  // namespace pondmark
