#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "socket/DottedAddress.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace {

// Host names are taken through a buffer of this many bytes, terminating NUL included.
constexpr int kHostNameBufferLength = 250;

}

std::u16string clsWinSock::LocalHostName()
{
    std::array<char, kHostNameBufferLength> buffer { };
    if (winsock::gethostname(buffer.data(), kHostNameBufferLength) == winsock::SOCKET_ERROR) {
        // The report sets wskError for its event; the state of the connection is not changed
        // by a failed name query.
        const std::int32_t previousState = m_State.load();
        ReportLastError();
        m_State.store(previousState);
        return {};
    }
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return runtime::FromAnsi(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())));
}

std::u16string clsWinSock::LocalIP()
{
    std::u16string address;
    if (ResolveHost(LocalHostName(), address) == winsock::INADDR_NONE)
        return {};
    return address;
}

winsock::u_long clsWinSock::ResolveHost(std::u16string strHost, std::u16string& strIP)
{
    const std::string host = runtime::ToAnsi(strHost);
    const winsock::u_long address = winsock::inet_addr(host.c_str());
    if (address != winsock::INADDR_NONE) {
        // A text that is already an address comes back exactly as given.
        strIP = std::move(strHost);
        return address;
    }

    const winsock::hostent* entry = winsock::gethostbyname(host.c_str());
    // A lookup that succeeds without a single address is taken as not found: there is nothing
    // to read.
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0])
        return winsock::INADDR_NONE;

    std::array<std::uint8_t, 4> bytes { };
    std::memcpy(bytes.data(), entry->h_addr_list[0], bytes.size());
    strIP = DottedAddress(bytes);
    winsock::u_long found = 0;
    std::memcpy(&found, bytes.data(), bytes.size());
    return found;
}
