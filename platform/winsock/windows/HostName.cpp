// gethostname and gethostbyname: the system's answers, in the layer's hostent.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/Startup_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

#include <string_view>

namespace winsock {

namespace {

// RFC 6761: "invalid" and its subdomains never resolve, and nobody need be asked.
[[nodiscard]] bool IsInvalidName(std::string_view name) noexcept
{
    std::string_view trimmed = name;
    if (!trimmed.empty() && trimmed.back() == '.')
        trimmed.remove_suffix(1);
    const auto endsWith = [&](std::string_view suffix) {
        if (trimmed.size() < suffix.size())
            return false;
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = trimmed[trimmed.size() - suffix.size() + i];
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (c != suffix[i])
                return false;
        }
        return true;
    };
    return (trimmed.size() == 7 && endsWith("invalid")) || endsWith(".invalid");
}

}

int gethostname(char* name, int length)
{
    if (!detail::RequireStarted())
        return SOCKET_ERROR;
    if (name == nullptr || length <= 0)
        return detail::Fail(WSAEFAULT);
    return ::gethostname(name, length) != 0 ? detail::Fail(::WSAGetLastError()) : 0;
}

hostent* gethostbyname(const char* name)
{
    if (!detail::RequireStarted())
        return nullptr;
    const char* asked = name == nullptr ? "" : name;
    if (IsInvalidName(asked)) {
        (void)detail::Fail(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    const ::hostent* system = ::gethostbyname(asked);
    if (system == nullptr) {
        (void)detail::Fail(::WSAGetLastError());
        return nullptr;
    }
    // The system's entry is the calling thread's until its next call, and so is this one,
    // which points into it.
    thread_local hostent t_entry {};
    t_entry.h_name = system->h_name;
    t_entry.h_aliases = system->h_aliases;
    t_entry.h_addrtype = system->h_addrtype;
    t_entry.h_length = system->h_length;
    t_entry.h_addr_list = system->h_addr_list;
    return &t_entry;
}

}
