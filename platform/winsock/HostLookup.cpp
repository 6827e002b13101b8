/*
 * Turns a host name into IPv4 addresses or a Winsock error, blocking the calling thread meanwhile.
 * LookUpHost takes the cases in order: the computer's own name or an empty one, then names under
 * localhost and invalid, and only what is left goes to getaddrinfo. Failures come back as a value
 * in LookupResult, so the thread that reports one need not be the thread that looked the name up.
 */
#include "platform/winsock/HostLookup_p.h"

#include "platform/winsock/LocalAddresses_p.h"
#include "platform/winsock/PosixQuirks_p.h"
#include "platform/winsock/Winsock.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

namespace pondmark {

namespace winsock::detail {

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host byte order

// Folds only ASCII letters, so the answer does not change with the process's locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The name itself, or one of its subdomains (one trailing dot ignored).
bool IsInDomain(std::string_view name, std::string_view domain) noexcept
{
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (EqualsIgnoringCase(name, domain))
        return true;
    // The dot check keeps mere suffixes out: for localhost, "a.localhost" has its dot at index 11
    // - 9 - 1 = 1 and matches, while "mylocalhost" has a 'y' there and does not. The size test
    // must come first, as the unsigned index would wrap for a shorter name.
    return name.size() > domain.size() && name[name.size() - domain.size() - 1] == '.'
        && EqualsIgnoringCase(name.substr(name.size() - domain.size()), domain);
}

int WinsockErrorFromResolver(int error) noexcept
{
    switch (error) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        // The name exists but has no IPv4 address.
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    // Here the cause is in errno, so nothing that may change errno can come between getaddrinfo
    // and this call.
    case EAI_SYSTEM:
        return WinsockErrorFromErrno(errno);
    default:
        return WSANO_RECOVERY;
    }
}

LookupResult ResolveWithSystem(const std::string& name)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from repeating each address for stream, datagram
    // and raw sockets.
    hints.ai_socktype = ::SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    // The resolver's own retries are what they are; none are added here.
    const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (error != 0)
        return { WinsockErrorFromResolver(error), {} };
    // Frees the list on every way out, including an exception while the strings and vectors below
    // grow.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);

    LookupResult result;
    result.host.name = list->ai_canonname != nullptr ? list->ai_canonname : name;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr || entry->ai_addrlen < sizeof(::sockaddr_in))
            continue;
        ::sockaddr_in ipv4 {};
        std::memcpy(&ipv4, entry->ai_addr, sizeof ipv4);
        auto& addresses = result.host.addresses;
        if (std::find(addresses.begin(), addresses.end(), ipv4.sin_addr.s_addr) == addresses.end())
            addresses.push_back(ipv4.sin_addr.s_addr);
    }
    if (result.host.addresses.empty())
        result.error = WSANO_DATA;
    return result;
}

}

std::string OwnHostName()
{
    std::array<char, HOST_NAME_MAX + 1> name {};
    if (::gethostname(name.data(), name.size()) != 0)
        return {};
    // POSIX does not say whether a name cut to the buffer is terminated, so the last byte is set
    // here.
    name.back() = '\0';
    return name.data();
}

LookupResult LookUpHost(const std::string& name)
{
    const auto own = OwnHostName();
    if (name.empty() || (!own.empty() && EqualsIgnoringCase(name, own)))
        return { 0, HostInfo { own, LocalAddresses() } };
    // Special-use names, answered without asking anyone.
    if (IsInDomain(name, "localhost"))
        return { 0, HostInfo { name, { htonl(kLoopbackAddress) } } };
    if (IsInDomain(name, "invalid"))
        return { WSAHOST_NOT_FOUND, {} };
    return ResolveWithSystem(name);
}

}

}  // namespace pondmark
