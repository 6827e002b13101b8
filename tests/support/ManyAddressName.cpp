/*
 * Builds one list of loopback addresses in two forms, a resolver's answer and hosts file text,
 * both from AddressAt so that their order agrees.
 */
#include "tests/support/ManyAddressName.h"

#include "platform/winsock/Winsock.h"

#include <cstdint>

namespace pondmark {

namespace testsupport {

namespace {

constexpr std::uint32_t kFirst = 0x7F000001;   // 127.0.0.1, host byte order
constexpr std::uint32_t kOthers = 0x7F010000;  // 127.1.0.0

std::uint32_t AddressAt(std::size_t index)
{
    return index == 0 ? kFirst : kOthers + static_cast<std::uint32_t>(index);
}

}

winsock::detail::HostInfo ManyAddressHost()
{
    winsock::detail::HostInfo host { kManyAddressName, {} };
    for (std::size_t i = 0; i < kManyAddressCount; ++i)
        host.addresses.push_back(winsock::htonl(AddressAt(i)));
    return host;
}

std::string ManyAddressHostsFile()
{
    // The text stands in for the whole file, so localhost needs its own line.
    std::string text = "127.0.0.1 localhost\n";
    for (std::size_t i = 0; i < kManyAddressCount; ++i) {
        const auto address = AddressAt(i);
        text += std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.'
            + std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF) + ' ' + kManyAddressName + '\n';
    }
    return text;
}

}

}  // namespace pondmark
