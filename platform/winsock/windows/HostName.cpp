// gethostname and gethostbyname: the system's answers, in the layer's hostent.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/Startup_p.h"
#include "platform/winsock/windows/OwnAddresses_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace pondmark {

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

// Whether `name` is this computer's own: the empty name, or its host name in any case.
[[nodiscard]] bool IsOwnName(std::string_view name)
{
    if (name.empty())
        return true;
    std::array<char, 256> own {};
    if (::gethostname(own.data(), static_cast<int>(own.size())) != 0)
        return false;
    const std::string_view ownName(own.data());
    return ownName.size() == name.size() && ::_strnicmp(ownName.data(), name.data(), name.size()) == 0;
}

// The system's answer for this computer's own name, its addresses in the layer's order: the
// same pointers, into the system's entry, put in another order.
void OrderOwnEntry(const ::hostent& entry)
{
    if (entry.h_addrtype != AF_INET || entry.h_length != 4 || entry.h_addr_list == nullptr)
        return;
    std::vector<char*> pointers;
    std::vector<std::uint32_t> answered;
    for (char** address = entry.h_addr_list; *address != nullptr; ++address) {
        std::uint32_t value = 0;
        std::memcpy(&value, *address, sizeof value);
        pointers.push_back(*address);
        answered.push_back(value);
    }
    const std::vector<std::uint32_t> ordered
        = detail::OrderOwnAddresses(answered, detail::ReadAdapterAddresses(), detail::ReadDefaultRouteInterface());
    std::size_t next = 0;
    for (const std::uint32_t wanted : ordered) {
        for (std::size_t i = 0; i < answered.size(); ++i) {
            if (answered[i] == wanted && pointers[i] != nullptr) {
                entry.h_addr_list[next++] = pointers[i];
                pointers[i] = nullptr;
                break;
            }
        }
    }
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
    // For its own name the system lists every adapter's address: the one a user means first.
    if (IsOwnName(asked))
        OrderOwnEntry(*system);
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

}  // namespace pondmark
