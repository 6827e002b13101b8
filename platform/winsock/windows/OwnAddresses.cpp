#include "platform/winsock/windows/OwnAddresses_p.h"

// The system's headers alone: this file speaks only to the system, and none of the layer's
// Winsock names may meet the system's here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string_view>
#include <tuple>

namespace pondmark {

namespace winsock::detail {

namespace {

[[nodiscard]] std::uint32_t HostOrder(std::uint32_t networkOrder) noexcept
{
    return ::ntohl(networkOrder);
}

[[nodiscard]] bool IsLinkLocal(std::uint32_t networkOrder) noexcept
{
    return (HostOrder(networkOrder) & 0xFFFF0000u) == 0xA9FE0000u;  // 169.254/16
}

[[nodiscard]] bool IsLoopbackAddress(std::uint32_t networkOrder) noexcept
{
    return (HostOrder(networkOrder) >> 24) == 127;
}

[[nodiscard]] bool IsPrivate(std::uint32_t networkOrder) noexcept
{
    const std::uint32_t host = HostOrder(networkOrder);
    return (host >> 24) == 10 || (host & 0xFFF00000u) == 0xAC100000u || (host & 0xFFFF0000u) == 0xC0A80000u;
}

}

bool IsVirtualAdapterName(const std::wstring& description) noexcept
{
    std::wstring lower(description);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    constexpr std::array<std::wstring_view, 8> virtualNames { L"hyper-v", L"vethernet", L"virtualbox", L"vmware",
                                                              L"tap-", L"wireguard", L"virtual", L"docker" };
    return std::any_of(virtualNames.begin(), virtualNames.end(),
                       [&lower](std::wstring_view name) { return lower.find(name) != std::wstring::npos; });
}

std::vector<std::uint32_t> OrderOwnAddresses(const std::vector<std::uint32_t>& answered, std::vector<AdapterAddress> adapters,
                                             unsigned defaultRouteInterface)
{
    // Only what the system answered, once each, in the tiers of the rule.
    adapters.erase(std::remove_if(adapters.begin(), adapters.end(),
                                  [&answered](const AdapterAddress& adapter) {
                                      return std::find(answered.begin(), answered.end(), adapter.address) == answered.end();
                                  }),
                   adapters.end());
    const auto tier = [defaultRouteInterface](const AdapterAddress& adapter) {
        if (adapter.loopback || IsLoopbackAddress(adapter.address))
            return 5;
        if (IsLinkLocal(adapter.address))
            return 4;
        if (!adapter.up)
            return 3;
        if (defaultRouteInterface != 0 && adapter.index == defaultRouteInterface)
            return 0;
        return adapter.virtualAdapter ? 2 : 1;
    };
    std::stable_sort(adapters.begin(), adapters.end(), [&tier](const AdapterAddress& a, const AdapterAddress& b) {
        return std::make_tuple(tier(a), IsPrivate(a.address) ? 0 : 1, a.index)
            < std::make_tuple(tier(b), IsPrivate(b.address) ? 0 : 1, b.index);
    });
    std::vector<std::uint32_t> ordered;
    const auto add = [&ordered](std::uint32_t address) {
        if (std::find(ordered.begin(), ordered.end(), address) == ordered.end())
            ordered.push_back(address);
    };
    // Loopback and link-local go after the addresses that no adapter was found for.
    for (const AdapterAddress& adapter : adapters)
        if (tier(adapter) < 4)
            add(adapter.address);
    for (const std::uint32_t address : answered)
        if (!IsLoopbackAddress(address) && !IsLinkLocal(address))
            add(address);
    for (const AdapterAddress& adapter : adapters)
        add(adapter.address);
    for (const std::uint32_t address : answered)
        add(address);
    return ordered;
}

std::vector<AdapterAddress> ReadAdapterAddresses()
{
    std::vector<AdapterAddress> found;
    ULONG size = 16 * 1024;
    std::unique_ptr<unsigned char[]> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<unsigned char[]>(size);
        result = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    }
    if (result != NO_ERROR)
        return found;
    for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
         adapter = adapter->Next) {
        const std::wstring description = adapter->Description != nullptr ? adapter->Description : L"";
        const bool virtualAdapter = adapter->IfType == IF_TYPE_TUNNEL || adapter->IfType == IF_TYPE_PPP
            || IsVirtualAdapterName(description)
            || IsVirtualAdapterName(adapter->FriendlyName != nullptr ? adapter->FriendlyName : L"");
        for (const auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET)
                continue;
            ::sockaddr_in inet {};
            std::memcpy(&inet, address, sizeof inet);
            found.push_back({ adapter->IfIndex, adapter->OperStatus == IfOperStatusUp,
                              adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK, virtualAdapter, inet.sin_addr.S_un.S_addr });
        }
    }
    return found;
}

unsigned ReadDefaultRouteInterface()
{
    DWORD index = 0;
    return ::GetBestInterface(0, &index) == NO_ERROR ? static_cast<unsigned>(index) : 0;
}

}

}  // namespace pondmark
