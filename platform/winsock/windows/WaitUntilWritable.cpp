// The send pump's wait for room in the socket's send buffer, on its worker thread: select()
// on the socket and on a wake-up socket of the thread's own, since select() waits for sockets
// only and closesocket and TerminateThread must be able to end the wait.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/Startup_p.h"
#include "platform/winsock/WritableWaitHook_p.h"
#include "platform/winsock/windows/Sockets_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

#include "platform/win32/Thread.h"
#include "platform/win32/windows/ThreadOwned_p.h"
#include "platform/win32/windows/ThreadStop_p.h"

#include <array>
#include <functional>
#include <mutex>
#include <utility>

namespace pondmark {

namespace winsock {

namespace {

// A datagram socket on 127.0.0.1 that the waking thread sends a byte to; the thread's own, kept
// for its later waits.
class WakeSocket {
public:
    WakeSocket()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (m_socket == detail::kNoSystemSocket)
            return;
        ::sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.S_un.S_addr = ::htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<const ::sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<::sockaddr*>(&address), &length) != 0) {
            (void)::closesocket(std::exchange(m_socket, detail::kNoSystemSocket));
            return;
        }
        ::u_long nonBlocking = 1;
        (void)::ioctlsocket(m_socket, static_cast<long>(FIONBIO), &nonBlocking);
        m_address = address;
    }
    ~WakeSocket()
    {
        if (m_socket != detail::kNoSystemSocket)
            (void)::closesocket(m_socket);
    }
    WakeSocket(const WakeSocket&) = delete;
    WakeSocket& operator=(const WakeSocket&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return m_socket != detail::kNoSystemSocket; }
    [[nodiscard]] detail::SystemSocket Get() const noexcept { return m_socket; }
    // Any thread.
    void Wake() const noexcept
    {
        const char byte = 1;
        (void)::sendto(m_socket, &byte, 1, 0, reinterpret_cast<const ::sockaddr*>(&m_address), sizeof m_address);
    }
    void Drain() const noexcept
    {
        std::array<char, 16> bytes {};
        while (::recv(m_socket, bytes.data(), static_cast<int>(bytes.size()), 0) > 0) {
        }
    }

private:
    detail::SystemSocket m_socket { detail::kNoSystemSocket };
    ::sockaddr_in m_address {};
};

// Takes the wakers off again however the wait ends.
class WakersInPlace {
public:
    WakersInPlace(detail::SocketEntry& entry, std::function<void()>& wake) : m_entry(entry), m_wake(wake)
    {
        m_entry.wakers.push_back(&m_wake);  // under the entry's lock, taken by the caller
        (void)win32::detail::SetStopWaker(m_wake);
    }
    ~WakersInPlace()
    {
        (void)win32::detail::SetStopWaker({});
        std::lock_guard lock(m_entry.mutex);
        std::erase(m_entry.wakers, &m_wake);
    }
    WakersInPlace(const WakersInPlace&) = delete;
    WakersInPlace& operator=(const WakersInPlace&) = delete;

private:
    detail::SocketEntry& m_entry;
    std::function<void()>& m_wake;
};

}

int WaitUntilWritable(SOCKET s)
{
    const auto entry = detail::FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    // The thread's own, closed when the thread ends.
    static auto& wakeSockets = *new win32::detail::ThreadOwned<WakeSocket>;
    const WakeSocket& threadWake = wakeSockets.Get();
    if (!threadWake.Valid())
        return detail::Fail(WSAENOBUFS);
    threadWake.Drain();
    const WakeSocket* wakeSocket = &threadWake;
    std::function<void()> wake = [wakeSocket] { wakeSocket->Wake(); };
    std::unique_lock lock(entry->mutex);
    // Checked under the lock that closesocket takes: a close after this wakes the wait.
    if (entry->closed)
        return detail::Fail(WSAENOTSOCK);
    const WakersInPlace wakers(*entry, wake);
    lock.unlock();
    // A stop asked for before the waker was in place is seen here.
    if (win32::ThreadStopRequested())
        return detail::Fail(WSAEINTR);

    using detail::WritableWaitStep;
    fd_set writable;
    fd_set readable;
    fd_set failed;
    writable.fd_count = 0;
    readable.fd_count = 0;
    failed.fd_count = 0;
    winsock_system::AddToSet(writable, entry->system);
    winsock_system::AddToSet(failed, entry->system);
    winsock_system::AddToSet(readable, threadWake.Get());
    detail::ReportWritableWaitStep(s, WritableWaitStep::Began);
    if (::select(0, &readable, &writable, &failed, nullptr) == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenByFailure);
        return detail::Fail(error);
    }
    bool closed = false;
    {
        std::lock_guard check(entry->mutex);
        closed = entry->closed;
    }
    if (closed) {
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenByClose);
        return detail::Fail(WSAENOTSOCK);
    }
    if (win32::ThreadStopRequested()) {
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenByStop);
        return detail::Fail(WSAEINTR);
    }
    if (winsock_system::IsInSet(writable, entry->system)) {
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenWithRoom);
        return 0;
    }
    if (winsock_system::IsInSet(failed, entry->system)) {
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenByFailure);
        int error = 0;
        int length = sizeof error;
        (void)::getsockopt(entry->system, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        return detail::Fail(error != 0 ? error : WSAENOTCONN);
    }
    detail::ReportWritableWaitStep(s, WritableWaitStep::WokenForNothing);
    return 0;
}

}

}  // namespace pondmark
