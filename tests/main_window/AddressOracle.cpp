#include "tests/main_window/AddressOracle.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <vector>

namespace mainwindowtest {

namespace {

struct InterfaceAddress {
    std::string dotted;
    bool loopback { false };
};

std::vector<InterfaceAddress> AddressesOfInterfacesThatAreUp()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    std::vector<InterfaceAddress> found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        sockaddr_in address {};
        std::copy_n(reinterpret_cast<const unsigned char*>(entry->ifa_addr), sizeof address,
                    reinterpret_cast<unsigned char*>(&address));
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
            continue;
        found.push_back({ text, (entry->ifa_flags & IFF_LOOPBACK) != 0 });
    }
    return found;
}

}

std::string AddressProblem(const std::string& shown)
{
    // Four decimal numbers from 0 to 255 without leading zeros, joined by dots.
    static const std::regex dotted(R"(((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9]))");
    if (!std::regex_match(shown, dotted))
        return "\"" + shown + "\" is not a dotted IPv4 address";
    const std::vector<InterfaceAddress> addresses = AddressesOfInterfacesThatAreUp();
    const auto match = std::find_if(addresses.begin(), addresses.end(), [&](const InterfaceAddress& a) { return a.dotted == shown; });
    if (match == addresses.end())
        return shown + " is the address of no interface that is up";
    const bool otherIsUp = std::any_of(addresses.begin(), addresses.end(), [](const InterfaceAddress& a) { return !a.loopback; });
    if (match->loopback && otherIsUp)
        return shown + " is a loopback address, while an interface other than loopback is up";
    return {};
}

}
