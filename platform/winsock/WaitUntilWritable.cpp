// The send pump's wait for room in the socket's send buffer, on its worker thread.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/PosixQuirks_p.h"
#include "platform/winsock/SocketTable_p.h"
#include "platform/winsock/Startup_p.h"
#include "platform/winsock/WritableWaitHook_p.h"

#include "platform/win32/Thread.h"

#include <poll.h>

#include <array>
#include <mutex>

namespace pondmark {

namespace winsock {

int WaitUntilWritable(SOCKET s)
{
    const auto socket = detail::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    int wake = -1;
    {
        const std::lock_guard lock(socket->mutex);
        // Checked under the lock that closesocket takes: a close after this wakes the poll.
        if (socket->closed)
            return detail::Fail(WSAENOTSOCK);
        wake = socket->WakeFdLocked();
        if (wake < 0)
            return detail::FailWithErrno(errno);
    }
    // A stop asked for before the wait began may have come before the worker had its
    // descriptor; the flag tells it either way.
    if (win32::ThreadStopRequested())
        return detail::Fail(WSAEINTR);
    const int stop = win32::GetThreadStopFd();
    std::array<pollfd, 3> watched { pollfd { socket->Fd(), POLLOUT, 0 }, pollfd { wake, POLLIN, 0 },
                                    pollfd { stop, POLLIN, 0 } };
    const auto count = static_cast<nfds_t>(stop >= 0 ? 3 : 2);
    using detail::WritableWaitStep;
    detail::ReportWritableWaitStep(s, WritableWaitStep::Began);
    if (detail::RetryOnInterrupt([&] { return ::poll(watched.data(), count, -1); }) < 0) {
        const int error = errno;
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenByFailure);
        return detail::FailWithErrno(error);
    }

    if (watched[1].revents != 0) {
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenByClose);
        return detail::Fail(WSAENOTSOCK);
    }
    if (stop >= 0 && watched[2].revents != 0) {
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenByStop);
        return detail::Fail(WSAEINTR);
    }
    const auto ready = watched[0].revents;
    if ((ready & POLLOUT) != 0) {
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenWithRoom);
        return 0;
    }
    if ((ready & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        detail::ReportWritableWaitStep(s, WritableWaitStep::WokenByFailure);
        const int error = detail::PendingSocketError(socket->Fd());
        return error != 0 ? detail::FailWithErrno(error) : detail::Fail(WSAENOTCONN);
    }
    detail::ReportWritableWaitStep(s, WritableWaitStep::WokenForNothing);
    return 0;
}

}

}  // namespace pondmark
