#include "socket/HostAddress_p.h"

#include "platform/runtime/AnsiText.h"
#include "socket/DottedAddress_p.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pondmark::detail {

winsock::u_long ResolveHostAddress(std::u16string strHost, std::u16string& strIP)
{
    const std::string host = runtime::ToAnsi(strHost);
    const winsock::u_long address = winsock::inet_addr(host.c_str());
    if (address != winsock::INADDR_NONE) {
        strIP = std::move(strHost);
        return address;
    }

    // The entry belongs to the calling thread until its next lookup; it is read at once.
    const winsock::hostent* entry = winsock::gethostbyname(host.c_str());
    // A lookup that succeeds without a single address is taken as not found: there is
    // nothing to read.
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0])
        return winsock::INADDR_NONE;

    std::array<std::uint8_t, 4> bytes { };
    std::memcpy(bytes.data(), entry->h_addr_list[0], bytes.size());
    strIP = DottedAddress(bytes);
    winsock::u_long found = 0;
    std::memcpy(&found, bytes.data(), bytes.size());
    return found;
}

}  // namespace pondmark::detail
