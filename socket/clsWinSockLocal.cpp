#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "socket/HostAddress_p.h"
#include "socket/NoBuffers_p.h"
#include "socket/clsWinSock_p.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace pondmark::detail {

namespace {

// Host names are taken through a buffer of this many bytes, terminating NUL included.
constexpr int kHostNameBufferLength = 250;

}

std::u16string clsWinSockPrivate::LocalHostName()
{
    std::array<char, kHostNameBufferLength> buffer { };
    if (winsock::gethostname(buffer.data(), kHostNameBufferLength) == winsock::SOCKET_ERROR) {
        // The report sets wskError for its event; the state of the connection is not changed
        // by a failed name query.
        const std::int32_t previousState = m_State.load();
        ReportLastError();
        SetState(previousState);
        return {};
    }
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    std::u16string name;
    if (!StepSucceeds([&] {
            name = runtime::FromAnsi(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())));
        }))
        ReportNoBuffers();
    return name;
}

std::u16string clsWinSockPrivate::LocalIP()
{
    // A name that could not be had (reported already) is looked up as the empty name, which is
    // this computer's own as well.
    std::u16string name = LocalHostName();
    std::u16string address;
    winsock::u_long found = winsock::INADDR_NONE;
    if (!StepSucceeds([&] { found = ResolveHost(std::move(name), address); })) {
        ReportNoBuffers();
        return {};
    }
    if (found == winsock::INADDR_NONE)
        return {};
    return address;
}

winsock::u_long clsWinSockPrivate::ResolveHost(std::u16string strHost, std::u16string& strIP)
{
    return ResolveHostAddress(std::move(strHost), strIP);
}

}  // namespace pondmark::detail
