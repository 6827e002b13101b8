/*
 * Finds the port by joining two views under /proc: the socket inodes behind this process's
 * descriptors, and the rows of the IPv4 TCP table. The first row that is listening and carries one
 * of those inodes wins. The table is read once without waiting, so the socket must already be
 * listening at the call.
 */
#include "examples/common/ListeningPort.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace example {

namespace {

// The inodes of the sockets among this process's descriptors ("socket:[12345]").
std::set<std::string> OwnSocketInodes()
{
    std::set<std::string> inodes;
    std::error_code error;
    // A directory that cannot be opened yields no entries, and the empty set matches no row.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        constexpr std::string_view prefix = "socket:[";
        // The 14 characters of socket:[12345] less 8 and 1 leave the 5 digits.
        if (!linkError && target.starts_with(prefix) && target.ends_with(']'))
            inodes.insert(target.substr(prefix.size(), target.size() - prefix.size() - 1));
    }
    return inodes;
}

}

std::optional<std::int32_t> ListeningPortOfThisProcess()
{
    const std::set<std::string> inodes = OwnSocketInodes();
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column titles
    // Columns: sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    constexpr std::string_view kListen = "0A";
    while (std::getline(table, line)) {
        std::istringstream columns(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(columns >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const auto colon = local.find(':');
        if (state != kListen || !inodes.contains(inode) || colon == std::string::npos)
            continue;
        // The port is hexadecimal: 0100007F:1F90 gives 1F90, which is 8080.
        return static_cast<std::int32_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    }
    return std::nullopt;
}

}
