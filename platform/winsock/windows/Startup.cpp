// Start-up and clean-up counting over the system's own, and the last error, which is the
// system's (per thread, as Winsock keeps it).

#include "platform/winsock/Winsock.h"

#include "platform/winsock/Startup_p.h"
#include "platform/winsock/windows/AsyncLookups_p.h"
#include "platform/winsock/windows/Sockets_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

#include "platform/win32/windows/SystemMessages_p.h"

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

// The layer's own last error, per thread: the system's is the thread's Win32 last error, which
// any other system call (a thread's start, a wait) may overwrite, while the layer promises the
// code of its own last failure.
thread_local int t_lastError = 0;

std::mutex g_startMutex;
int g_startCount = 0;                   // guarded by g_startMutex
std::atomic<bool> g_started { false };  // read without the lock on every call

void CopyText(char* destination, std::size_t capacity, const char* text) noexcept
{
    const auto length = std::min(std::strlen(text), capacity - 1);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

// One translator for everything that the system posts for the layer: lookups are told apart
// by their numbers, everything else is a socket's.
bool TranslateNotification(win32::MSG& message, bool take)
{
    if (detail::IsLookupCompletion(message))
        return detail::TranslateLookupCompletion(message, take);
    return detail::TranslateSocketNotification(message, take);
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
    const std::lock_guard lock(g_startMutex);
    // The layer speaks Winsock 1.1 to its callers and uses the system's Winsock 2.2 beneath:
    // WSAAsyncSelect and the rest are the same calls there.
    ::WSADATA system {};
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &system); error != 0)
        return error;
    *data = WSADATA {};
    data->wVersion = kSupportedVersion;
    data->wHighVersion = kSupportedVersion;
    CopyText(data->szDescription, sizeof data->szDescription, "Pondmark Windows Sockets 1.1 on the system's Winsock");
    CopyText(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65467;
    win32::detail::SetSystemNotificationTranslator(&TranslateNotification);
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
    if (--g_startCount == 0) {
        g_started.store(false, std::memory_order_release);
        // The last clean-up ends what is still open, as if each socket had been closed and
        // each lookup cancelled: nothing is posted and no lookup buffer is written afterwards.
        detail::CancelAllLookups();
        detail::CloseAllSockets();
    }
    (void)::WSACleanup();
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

}

}

}  // namespace pondmark
