/*
 * Finds this computer's IPv4 address in two steps: the kernel's routing table, read as text, names
 * the interface of the best default route, and the interface list then gives the address of that
 * name. A failure on the way shows as an empty string, not as an exception.
 */
#include "bench/BareAddress.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string_view>
#include <unistd.h>

namespace pondmark {

namespace bench {

namespace {

// The interface of the default route with the lowest metric, from the routing table's text.
std::string DefaultRouteInterface()
{
    const int fd = ::open("/proc/net/route", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return { };
    char table[16384];
    std::size_t length = 0;
    for (;;) {
        // One byte stays free for the terminator. Once the table is full the count asked for is 0,
        // so read returns 0 and the loop ends as it does at the end of the file.
        const ssize_t got = ::read(fd, table + length, sizeof table - 1 - length);
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    table[length] = '\0';

    std::string best;
    unsigned long bestMetric = ~0UL;
    char* line = std::strchr(table, '\n');  // past the column names
    while (line && *++line) {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        char name[64] {};
        unsigned long destination = 1;
        unsigned long gateway = 0;
        unsigned flags = 0;
        int references = 0;
        int use = 0;
        unsigned long metric = 0;
        unsigned long mask = 1;
        // A default route has destination and mask 0, and bit 0 of the flags marks it as up. Of
        // metrics 600 and 100 the 100 wins; among equal metrics the first line stays.
        if (std::sscanf(line, "%63s %lx %lx %x %d %d %lu %lx", name, &destination, &gateway, &flags, &references, &use,
                        &metric, &mask) == 8 &&
            destination == 0 && mask == 0 && (flags & 1U) != 0 && metric < bestMetric) {
            best = name;
            bestMetric = metric;
        }
        line = std::strchr(line, '\n');
    }
    return best;
}

}

std::string BareLocalAddress()
{
    char host[256] {};
    (void)::gethostname(host, sizeof host - 1);

    const std::string route = DefaultRouteInterface();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return { };
    std::string dotted;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An entry may have no address at all, hence the null test first. An empty route matches
        // no interface name.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || route != entry->ifa_name)
            continue;
        sockaddr_in address {};
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        char text[INET_ADDRSTRLEN] {};
        if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
            dotted = text;
        break;
    }
    ::freeifaddrs(list);
    return dotted;
}

}

}  // namespace pondmark
