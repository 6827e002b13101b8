#include "tests/support/HostsFile.h"

#include "tests/support/LoopbackPeers.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pondmark {

namespace testsupport {

namespace {

std::string Why(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}

std::string UseOwnHostsFile(const std::string& text)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return Why("cannot make a mount namespace here");
    // Mounts made from now on stay in this namespace, whatever the system shares by default.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Why("cannot make the mounts private");

    char path[] = "/tmp/pondmark-hosts-XXXXXX";
    const Fd file(::mkstemp(path));
    if (!file.Valid())
        return Why("cannot make the hosts file");
    std::string outcome;
    if (!WriteAll(file.Get(), text))
        outcome = Why("cannot write the hosts file");
    else if (::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        outcome = Why("cannot put the hosts file over /etc/hosts");
    // The mount holds the file from here on; its name is not needed any more.
    ::unlink(path);
    return outcome;
}

}

}  // namespace pondmark
