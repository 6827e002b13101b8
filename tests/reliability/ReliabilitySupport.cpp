/*
 * Reads a process's descriptor count and resident memory from its /proc entries, and lifts this
 * process's own descriptor limit; the functions are independent of each other.
 */
#include "tests/reliability/ReliabilitySupport.h"

#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace pondmark {

namespace reliability {

int OpenDescriptors(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* directory = opendir(path.c_str());
    if (!directory)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(directory);
    // The directory's own descriptor, when the process reads its own table.
    return pid == getpid() ? count - 1 : count;
}

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long; stol skips the blanks after it and stops at the unit,
        // so "VmRSS:  5120 kB" gives 5120.
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

long RaiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    // The limit is read back after the change, so the result is the one in force even if setrlimit
    // was refused.
    limit.rlim_cur = limit.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
    (void)getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<long>(limit.rlim_cur);
}

}

}  // namespace pondmark
