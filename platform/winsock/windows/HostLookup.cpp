// The blocking lookup of HostLookup_p.h on the system's resolver, IPv4 only: what the test
// hooks pass a name on to when they let it through. The product's lookups are the system's
// gethostbyname and WSAAsyncGetHostByName.

#include "platform/winsock/HostLookup_p.h"

#include "platform/winsock/windows/SystemWinsock_p.h"

#include <array>
#include <cstring>

namespace pondmark {

namespace winsock::detail {

LookupResult LookUpHost(const std::string& name)
{
    LookupResult result;
    ::addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::addrinfo* found = nullptr;
    const std::string asked = name.empty() ? OwnHostName() : name;
    if (const int error = ::getaddrinfo(asked.c_str(), nullptr, &hints, &found); error != 0) {
        result.error = error == WSANO_DATA || error == WSATRY_AGAIN || error == WSANO_RECOVERY ? error : WSAHOST_NOT_FOUND;
        return result;
    }
    result.host.name = found->ai_canonname != nullptr ? found->ai_canonname : asked;
    for (const ::addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(::sockaddr_in))
            continue;
        ::sockaddr_in address {};
        std::memcpy(&address, entry->ai_addr, sizeof address);
        result.host.addresses.push_back(address.sin_addr.S_un.S_addr);
    }
    ::freeaddrinfo(found);
    if (result.host.addresses.empty())
        result.error = WSANO_DATA;
    return result;
}

std::string OwnHostName()
{
    std::array<char, 256> name {};
    if (::gethostname(name.data(), static_cast<int>(name.size())) != 0)
        return {};
    return name.data();
}

}

}  // namespace pondmark
