/*
 * Judges an address string in two stages, and the first failure decides the message. The text must
 * parse as a dotted quad before the interfaces are listed; it is then compared as a string with
 * the IPv4 addresses of interfaces that are up. A loopback match passes only when the list holds
 * nothing but loopback addresses.
 */
#include "tests/main_window/AddressOracle.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace pondmark {

namespace mainwindowtest {

namespace {

struct InterfaceAddress {
    std::string dotted;
    bool loopback { false };
};

// Four decimal numbers from 0 to 255 without leading zeros, joined by dots.
bool IsDottedQuad(std::string_view text)
{
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (!text.starts_with('.'))
                return false;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        int value = 0;
        // Stops after four digits: enough for "1234" to fail the length check below, while value
        // stays too small to overflow.
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 4)
            value = value * 10 + (text[digits++] - '0');
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0'))
            return false;
        text.remove_prefix(digits);
    }
    // Anything left after the fourth number, such as a final dot or a space, fails the whole text.
    return text.empty();
}

std::vector<InterfaceAddress> AddressesOfInterfacesThatAreUp()
{
    ifaddrs* list = nullptr;
    // On failure the list is empty, so AddressProblem reports even a well-formed address as
    // belonging to no interface.
    if (::getifaddrs(&list) != 0)
        return {};
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    std::vector<InterfaceAddress> found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        // Copied bytewise rather than read through a cast sockaddr pointer, which avoids alignment
        // and aliasing trouble.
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
    if (!IsDottedQuad(shown))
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

}  // namespace pondmark
