// Start-up and clean-up counting, and the per-thread last error.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/AsyncLookup_p.h"
#include "platform/winsock/PosixQuirks_p.h"
#include "platform/winsock/SocketTable_p.h"
#include "platform/winsock/Startup_p.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace pondmark {

namespace winsock {

namespace {

constexpr WORD kSupportedVersion = 0x0101;  // 1.1: major in the low byte, minor in the high

constexpr int MajorOf(WORD version) noexcept { return version & 0xFF; }
constexpr int MinorOf(WORD version) noexcept { return (version >> 8) & 0xFF; }

thread_local int t_lastError = 0;

std::mutex g_startMutex;
int g_startCount = 0;                 // guarded by g_startMutex
std::atomic<bool> g_started { false };  // read without the lock on every call

void CopyText(char* destination, std::size_t capacity, const char* text) noexcept
{
    const auto length = std::min(std::strlen(text), capacity - 1);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

}

int WSAStartup(WORD versionRequested, WSADATA* data)
{
    // Winsock answers a start-up with its error code, not through the last error.
    const int major = MajorOf(versionRequested);
    const int minor = MinorOf(versionRequested);
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (data == nullptr)
        return WSAEFAULT;

    *data = WSADATA {};
    data->wVersion = kSupportedVersion;
    data->wHighVersion = kSupportedVersion;
    CopyText(data->szDescription, sizeof data->szDescription, "Pondmark Windows Sockets 1.1 on POSIX sockets");
    CopyText(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65467;

    const std::lock_guard lock(g_startMutex);
    ++g_startCount;
    g_started.store(true, std::memory_order_release);
    return 0;
}

int WSACleanup()
{
    // The lock is held throughout, so that a start-up on another thread cannot have its new
    // sockets closed by this clean-up.
    const std::lock_guard lock(g_startMutex);
    if (g_startCount == 0)
        return detail::Fail(WSANOTINITIALISED);
    if (--g_startCount > 0)
        return 0;
    g_started.store(false, std::memory_order_release);
    // The last clean-up ends what is still open, as if each socket had been closed and each
    // lookup cancelled: nothing is posted and no lookup buffer is written afterwards.
    detail::CancelAllLookups();
    detail::CloseAllSockets();
    return 0;
}

int WSAGetLastError() noexcept
{
    return t_lastError;
}

void WSASetLastError(int error) noexcept
{
    t_lastError = error;
}

namespace detail {

bool IsStarted() noexcept
{
    return g_started.load(std::memory_order_acquire);
}

bool RequireStarted() noexcept
{
    if (IsStarted())
        return true;
    t_lastError = WSANOTINITIALISED;
    return false;
}

int Fail(int error) noexcept
{
    t_lastError = error;
    return SOCKET_ERROR;
}

int FailWithErrno(int error) noexcept
{
    return Fail(WinsockErrorFromErrno(error));
}

}

}

}  // namespace pondmark
