// The notification engine of WSAAsyncSelect: readiness seen by the window thread's queue
// becomes Winsock's events, each posted once until the call that re-enables it.

#include "platform/winsock/Socket_p.h"

#include "platform/winsock/PosixQuirks_p.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include "platform/posix/EventFd.h"

#include <sys/epoll.h>

#include <algorithm>

namespace pondmark {

namespace winsock::detail {

namespace {

[[nodiscard]] bool OnSameThread(win32::HWND window, win32::HWND other)
{
    const auto thread = win32::GetWindowThreadId(window);
    return thread != 0 && thread == win32::GetWindowThreadId(other);
}

}

bool Socket::SelectLocked(const Selection& newSelection, std::unique_ptr<win32::FdWatch>& replaced, SelectedBy by)
{
    // The watch's callback runs on its queue's thread and posts to whatever window is selected
    // then, so a watch on the new window's thread serves the new selection as it is: an
    // accepted socket, which starts with the listening socket's selection and is usually
    // selected again on the same thread by its adopter, keeps its registration (no system
    // call) instead of leaving the epoll set and joining it again.
    const bool keepWatch = m_watch && newSelection.events != 0 && OnSameThread(newSelection.window, m_watch->Owner());
    if (!keepWatch) {
        // A queue can watch a descriptor only once: the old watch lets go of it before a new
        // one takes it (the old watch itself goes later, outside the lock).
        if (m_watch) {
            m_watch->SetEvents(0);
            m_watchedEvents = 0;
        }
        std::unique_ptr<win32::FdWatch> watch;
        if (newSelection.events != 0) {
            // Created with no interest; UpdateWatchLocked below sets what the state needs.
            watch = win32::FdWatch::Create(newSelection.window, Fd(), 0, [this](std::uint32_t events) { OnReady(events); });
            if (!watch)
                return false;
        }
        replaced = std::exchange(m_watch, std::move(watch));
        m_watchedEvents = 0;
    }
    selection = newSelection;
    // A new selection starts every event afresh; the once-only ones stay once only.
    readEnabled = true;
    acceptEnabled = true;
    writeEnabled = true;
    readParked = false;
    if (newSelection.events != 0) {
        const std::pair target { newSelection.window, newSelection.message };
        if (std::find(m_notified.begin(), m_notified.end(), target) == m_notified.end())
            m_notified.push_back(target);
    }
    // A connection that nothing has been sent on can take data: its FD_WRITE is posted now,
    // without watching for it and then narrowing the watch again. Not for the selection that
    // an accepted socket takes over from the listener, which its adopter usually replaces at
    // once: there FD_WRITE goes, as it always did, to the selection current when it comes.
    if (by == SelectedBy::Call && connect == ConnectState::Connected && !sendCalled && (newSelection.events & FD_WRITE) != 0) {
        writeEnabled = false;
        PostLocked(FD_WRITE, 0);
    }
    UpdateWatchLocked();
    return true;
}

std::uint32_t Socket::WantedEventsLocked() const noexcept
{
    if (closed || selection.events == 0)
        return 0;
    std::uint32_t wanted = 0;
    if (listening) {
        // FD_ACCEPT is posted once and waits for accept: one-shot, the listener stays in the
        // epoll set while it waits, and accept arms it again with one call instead of the
        // removal and addition that a level-triggered watch would need.
        if ((selection.events & FD_ACCEPT) != 0 && acceptEnabled)
            wanted |= EPOLLIN | EPOLLONESHOT;
        return wanted;
    }
    switch (connect) {
    case ConnectState::Pending:
        // The outcome is watched even when FD_CONNECT is not selected: the later events
        // depend on it.
        return EPOLLOUT;
    case ConnectState::Connected:
        // EPOLLRDHUP tells a peer's close from data without a peek.
        if ((selection.events & (FD_READ | FD_CLOSE)) != 0 && !closeSeen && !readParked)
            wanted |= EPOLLIN | EPOLLRDHUP;
        if ((selection.events & FD_WRITE) != 0 && writeEnabled)
            wanted |= EPOLLOUT;
        return wanted;
    case ConnectState::None:
    case ConnectState::Failed:
        return 0;
    }
    return 0;
}

void Socket::UpdateWatchLocked() noexcept
{
    if (!m_watch)
        return;
    // Each change is a system call; most updates change nothing.
    const auto wanted = WantedEventsLocked();
    if (wanted == m_watchedEvents)
        return;
    m_watchedEvents = wanted;
    m_watch->SetEvents(wanted);
}

void Socket::PostLocked(long event, int error) noexcept
{
    if ((selection.events & event) == 0 || selection.window == 0)
        return;
    win32::PostMessage(selection.window, selection.message, static_cast<win32::WPARAM>(m_handle),
                       WSAMAKESELECTREPLY(event, error));
}

void Socket::OnReady(std::uint32_t events) noexcept
{
    const std::lock_guard lock(mutex);
    // A one-shot watch is disarmed by the report that brought it here.
    if ((m_watchedEvents & EPOLLONESHOT) != 0)
        m_watchedEvents = 0;
    if (closed)
        return;
    if (listening) {
        if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0 && acceptEnabled) {
            acceptEnabled = false;
            PostLocked(FD_ACCEPT, 0);
        }
    } else if (connect == ConnectState::Pending) {
        OnConnectOutcomeLocked(events);
    } else if (connect == ConnectState::Connected) {
        if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0)
            OnReadSideLocked(events);
        if ((events & EPOLLOUT) != 0 && writeEnabled && !closed) {
            writeEnabled = false;
            PostLocked(FD_WRITE, 0);
        }
    }
    UpdateWatchLocked();
}

void Socket::OnConnectOutcomeLocked(std::uint32_t events) noexcept
{
    // A connect that failed shows as an error on the socket (EPOLLERR, with the hang-up); a
    // socket that is only writable has connected, and asking for its error would find none.
    const bool failed = (events & (EPOLLERR | EPOLLHUP)) != 0;
    const int error = failed ? PendingSocketError(Fd()) : 0;
    connect = error == 0 ? ConnectState::Connected : ConnectState::Failed;
    if (!connectSeen) {
        connectSeen = true;
        PostLocked(FD_CONNECT, WinsockErrorFromErrno(error));
    }
    if (connect == ConnectState::Connected) {
        bound = true;
        // The new connection can take data at once; FD_WRITE follows FD_CONNECT.
        if (writeEnabled) {
            writeEnabled = false;
            PostLocked(FD_WRITE, 0);
        }
    }
}

void Socket::OnReadSideLocked(std::uint32_t events) noexcept
{
    if (closeSeen)
        return;
    // Readable with no sign of a close is data for sure; only a close needs the peek that
    // tells the bytes still to be read from the end of the stream or a reset.
    const bool closeSigns = (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
    const auto state = closeSigns ? PeekReadSide(Fd()) : ReadSideState { ReadSide::Data, 0 };
    switch (state.side) {
    case ReadSide::Data:
        if (readEnabled && (selection.events & FD_READ) != 0) {
            readEnabled = false;
            PostLocked(FD_READ, 0);
        } else {
            // The data is still waiting for the recv that answers FD_READ: until it comes,
            // the data must not wake the queue again. Done only now, not when posting, since
            // the recv usually comes first and the watch then stays as it is.
            readParked = true;
        }
        break;
    case ReadSide::EndOfStream:
        // Every byte has been read: the peer's graceful close.
        closeSeen = true;
        PostLocked(FD_CLOSE, 0);
        break;
    case ReadSide::Error:
        closeSeen = true;
        // The peek has taken the error from the kernel; recv must still be able to report it.
        closeError = WinsockErrorFromErrno(state.error);
        PostLocked(FD_CLOSE, closeError);
        break;
    case ReadSide::Nothing:
        break;
    }
}

std::unique_ptr<win32::FdWatch> Socket::CloseLocked() noexcept
{
    closed = true;
    for (const auto& [window, message] : m_notified)
        win32::RemovePostedMessages(window, message, static_cast<win32::WPARAM>(m_handle));
    m_notified.clear();
    if (m_wake.Valid())
        posix::SignalEventFd(m_wake.Get());
    return std::move(m_watch);
}

int Socket::WakeFdLocked() noexcept
{
    if (!m_wake.Valid())
        m_wake = posix::CreateEventFd();
    return m_wake.Get();
}

}

}  // namespace pondmark
