/*
 * Checks RunInNetworkNamespace from the parent's side, through the outcome and text it returns.
 * One test has the body list its interfaces; the other makes first an ip command and then the body
 * fail. Where no namespace can be made, both skip.
 */
#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

namespace pondmark {

namespace {

using testsupport::NamespaceRun;
using testsupport::RunInNetworkNamespace;

// The interfaces the kernel lists for the calling thread's namespace, sorted.
std::string InterfaceNames()
{
    // Opened inside the body, so it shows the child's namespace and not the one the tests run in.
    std::ifstream devices("/proc/thread-self/net/dev");
    std::string line;
    std::set<std::string> found;
    for (int header = 0; header < 2 && std::getline(devices, line); ++header) { }
    while (std::getline(devices, line)) {
        const auto colon = line.find(':');
        // Names are padded on the left and end at the colon: in "    lo: 0" the start is 4 and the
        // colon 6, which gives "lo".
        const auto start = line.find_first_not_of(' ');
        found.insert(line.substr(start, colon - start));
    }
    std::string names;
    for (const auto& name : found)
        names += (names.empty() ? "" : " ") + name;
    return names;
}

TEST(NetworkNamespace, TheBodySeesOnlyTheInterfacesItWasGiven)
{
    const auto run = RunInNetworkNamespace({ "link add eth7 type veth peer name eth8" }, InterfaceNames);
    if (run.outcome == NamespaceRun::Outcome::Unavailable)
        GTEST_SKIP() << run.message;
    ASSERT_EQ(run.outcome, NamespaceRun::Outcome::Ran) << run.message;
    // The loopback comes with the namespace, though no command here names it.
    EXPECT_EQ(run.output, "eth7 eth8 lo");
}

TEST(NetworkNamespace, FailuresReachTheParent)
{
    // The body would return "ran", so Failed also shows that a failing command keeps it from
    // running.
    const auto failingIp = RunInNetworkNamespace({ "link add x0 type no-such-kind" }, [] { return std::string("ran"); });
    if (failingIp.outcome == NamespaceRun::Outcome::Unavailable)
        GTEST_SKIP() << failingIp.message;
    EXPECT_EQ(failingIp.outcome, NamespaceRun::Outcome::Failed);
    EXPECT_NE(failingIp.message.find("link add x0 type no-such-kind"), std::string::npos) << failingIp.message;

    const auto throwing = RunInNetworkNamespace({}, []() -> std::string { throw std::runtime_error("thrown in the child"); });
    EXPECT_EQ(throwing.outcome, NamespaceRun::Outcome::Failed);
    EXPECT_NE(throwing.message.find("thrown in the child"), std::string::npos) << throwing.message;
}

}

}  // namespace pondmark
