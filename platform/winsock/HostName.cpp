// gethostname and gethostbyname.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/HostEntry_p.h"
#include "platform/winsock/HostLookup_p.h"
#include "platform/winsock/Startup_p.h"

#include <cstring>
#include <string>
#include <vector>

namespace pondmark {

namespace winsock {

int gethostname(char* name, int length)
{
    if (!detail::RequireStarted())
        return SOCKET_ERROR;
    if (name == nullptr || length <= 0)
        return detail::Fail(WSAEFAULT);
    const auto own = detail::OwnHostName();
    if (own.empty())
        return detail::Fail(WSAENETDOWN);
    if (own.size() + 1 > static_cast<std::size_t>(length))
        return detail::Fail(WSAEFAULT);
    std::memcpy(name, own.c_str(), own.size() + 1);
    return 0;
}

hostent* gethostbyname(const char* name)
{
    if (!detail::RequireStarted())
        return nullptr;
    // No name asks for this computer, as the empty name does.
    auto result = detail::LookUpHost(name == nullptr ? std::string() : std::string(name));
    if (result.error != 0) {
        detail::Fail(result.error);
        return nullptr;
    }
    // The calling thread's entry, kept until its next call, sized to the whole entry: unlike a
    // lookup into a caller's buffer, nothing is cut here, however many addresses the name has.
    // Storage from operator new is aligned for the pointers inside.
    thread_local std::vector<char> t_entry;
    t_entry.assign(detail::HostEntrySize(result.host), '\0');
    if (!detail::WriteHostEntry(result.host, t_entry.data(), t_entry.size())) {
        detail::Fail(WSAENOBUFS);
        return nullptr;
    }
    return reinterpret_cast<hostent*>(t_entry.data());
}

}

}  // namespace pondmark
