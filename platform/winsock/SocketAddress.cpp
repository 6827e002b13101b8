#include "platform/winsock/SocketAddress_p.h"

#include <cstring>

namespace pondmark {

namespace winsock::detail {

int ReadAddress(const sockaddr* address, int length, ::sockaddr_in& result) noexcept
{
    if (address == nullptr || length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return WSAEFAULT;
    winsock::sockaddr_in given {};
    std::memcpy(&given, address, sizeof given);
    if (given.sin_family != AF_INET)
        return WSAEAFNOSUPPORT;
    // Written only after both checks, so a failure leaves the caller's result untouched.
    result = ::sockaddr_in {};
    result.sin_family = AF_INET;
    result.sin_port = given.sin_port;
    result.sin_addr.s_addr = given.sin_addr.s_addr;
    return 0;
}

int WriteAddress(const ::sockaddr_in& address, sockaddr* result, int* length) noexcept
{
    if (result == nullptr)
        return 0;
    // A length of 15 fails and stays 15; 32 passes and comes back as 16.
    if (length == nullptr || *length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return WSAEFAULT;
    winsock::sockaddr_in written {};
    written.sin_family = AF_INET;
    written.sin_port = address.sin_port;
    written.sin_addr.s_addr = address.sin_addr.s_addr;
    std::memcpy(result, &written, sizeof written);
    *length = static_cast<int>(sizeof written);
    return 0;
}

}

}  // namespace pondmark
