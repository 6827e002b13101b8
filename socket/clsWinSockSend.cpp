#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "platform/win32/Thread.h"
#include "socket/mdlWinSock.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <utility>

namespace {

[[nodiscard]] std::int32_t Count(std::size_t size) noexcept
{
    return static_cast<std::int32_t>(std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
}

[[nodiscard]] bool IsStillActive(win32::HANDLE thread)
{
    win32::DWORD code = 0;
    return thread != 0 && win32::GetExitCodeThread(thread, &code) && code == win32::STILL_ACTIVE;
}

}

void clsWinSock::SendData(const runtime::Variant& objData)
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        return;

    std::string text;
    std::span<const std::uint8_t> bytes;
    if (const auto* value = objData.Text()) {
        text = runtime::ToAnsi(*value);
        bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    } else if (const auto* array = objData.Bytes()) {
        bytes = *array;
    } else {
        return;  // nothing, or neither text nor bytes
    }

    {
        std::lock_guard lock(m_mutex);
        if (!m_sendShutdownAsked) {
            // Appended, not replaced: a block given while a run is under way, or before the
            // connection can take it, is sent after what was given before it.
            bytSendQueue.insert(bytSendQueue.end(), bytes.begin(), bytes.end());
            StartPumpLocked();
            return;
        }
    }
    ReportSendShutDown();
}

void clsWinSock::SendData(runtime::Variant&& objData)
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        return;
    auto* array = objData.Bytes();
    if (!array) {
        SendData(std::as_const(objData));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_sendShutdownAsked) {
            if (bytSendQueue.empty())
                bytSendQueue.swap(*array);  // the queue's old buffer goes with the caller's variant
            else
                bytSendQueue.insert(bytSendQueue.end(), array->begin(), array->end());
            StartPumpLocked();
            return;
        }
    }
    ReportSendShutDown();
}

void clsWinSock::ReportSendShutDown()
{
    // Refused at once rather than queued: after ShutdownSend nothing may follow the end of
    // stream, and a block queued behind the request could otherwise still go out ahead of it.
    RaiseSocketError(static_cast<std::int16_t>(winsock::WSAESHUTDOWN));
}

void clsWinSock::StartPumpLocked()
{
    if (TimerMode()) {
        // A timer already set is not restarted, so that a steady stream of blocks cannot hold
        // the pump off; a run waiting for FD_WRITE, or a connection still being made, sets the
        // pump going itself.
        const std::int32_t state = m_State.load();
        if (lngTimerID == 0 && m_pumpThread == 0 && !m_timerRun.underWay && state != wskResolvingHost &&
            state != wskConnecting)
            StartSendTimerLocked();
    } else if (lngThreadHandle != 0 && !m_sendThreadResumed) {
        ResumeSendThreadLocked();
    }
}

runtime::Boolean clsWinSock::CallBackThreadProc()
{
    const bool timerMode = TimerMode();
    // On the window's thread a listener may drop the last reference in one of the events
    // below; the run must still find the object when the handler returns. A worker holds no
    // reference (a release elsewhere waits for it instead); if a listener releases the
    // component from one of the worker's own events, the worker sees it here and returns.
    runtime::Ref<clsWinSock> protector;
    if (timerMode)
        protector = runtime::Ref<clsWinSock>(this);
    const std::shared_ptr<Shared> shared = m_shared;

    const win32::DWORD self = win32::GetCurrentThreadId();
    {
        std::lock_guard lock(m_mutex);
        if (m_pumpThread != 0)
            return runtime::True;  // a pump is under way (also: called from one of its events)
        m_pumpThread = self;
        m_pumpWorker = win32::GetCurrentThreadHandle();
    }
    // A listener's failure ends the run (its block is dropped), but the pump must not stay
    // taken, and what is queued after it still goes.
    struct PumpRelease {
        clsWinSock& component;
        win32::DWORD self;
        bool timerMode;
        bool armed { true };
        const Shared& shared;
        ~PumpRelease()
        {
            if (!armed || !shared.alive.load())
                return;
            int shutdownError = 0;
            {
                std::lock_guard lock(component.m_mutex);
                if (component.m_pumpThread != self)
                    return;
                component.m_timerRun = SendRun();
                component.m_runUnsent = 0;
                component.FinishPumpLocked(timerMode);
                if (timerMode && !component.bytSendQueue.empty())
                    component.StartSendTimerLocked();
                shutdownError = component.ShutdownSendIfDueLocked();
            }
            if (shutdownError == 0)
                return;
            // Reached while a listener's failure unwinds the run: nothing may leave here.
            try {
                component.RaiseSocketError(static_cast<std::int16_t>(shutdownError));
            } catch (...) {
            }
        }
    } release { *this, self, timerMode, true, *shared };

    SendRun workerRun;
    SendRun& run = timerMode ? m_timerRun : workerRun;
    for (;;) {
        int shutdownError = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_pumpThread != self) {
                release.armed = false;
                return runtime::True;  // DisConnect stopped this worker and freed the pump
            }
            if (!run.underWay) {
                const std::int32_t state = m_State.load();
                const bool connecting = state == wskResolvingHost || state == wskConnecting;
                if (bytSendQueue.empty() || (timerMode && connecting)) {
                    FinishPumpLocked(timerMode);
                    // Done with everything queued before a ShutdownSend: the direction goes now,
                    // under the lock that SendData and ShutdownSend take too.
                    shutdownError = ShutdownSendIfDueLocked();
                    release.armed = false;
                } else {
                    // The run takes the queue as it stands; blocks given from now on wait for
                    // the next run. The queue's buffer is swapped, not copied.
                    run.work.swap(bytSendQueue);
                    run.sent = 0;
                    run.socket = m_SocketHandle.load();
                    run.underWay = true;
                    m_runUnsent = run.work.size();
                }
            }
        }
        if (!release.armed) {
            if (shutdownError != 0)
                RaiseSocketError(static_cast<std::int16_t>(shutdownError));
            return runtime::True;
        }

        const RunOutcome outcome = SendRunBytes(run, timerMode, *shared);
        if (outcome == RunOutcome::Released) {
            release.armed = false;
            return runtime::True;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_pumpThread != self) {
                release.armed = false;
                return runtime::True;
            }
            if (outcome == RunOutcome::WaitForWrite) {
                // FD_WRITE goes on with this run; the timer has nothing to do meanwhile.
                m_pumpThread = 0;
                StopSendTimerLocked();
                release.armed = false;
                return runtime::True;
            }
            if (outcome == RunOutcome::Stopped) {
                m_pumpThread = 0;
                release.armed = false;
                return runtime::True;
            }
            run.underWay = false;
            run.work.clear();
            m_runUnsent = 0;
            if (outcome != RunOutcome::Finished)
                bytSendQueue.clear();  // after a failure, or with the socket gone, the rest is dropped
            if (bytSendQueue.empty())
                bytSendQueue.swap(run.work);  // keeps the buffer's capacity for the next blocks
            else
                continue;  // the next run follows at once
        }
        if (!timerMode && win32::ThreadStopRequested()) {
            std::lock_guard lock(m_mutex);
            if (m_pumpThread == self)
                m_pumpThread = 0;
            release.armed = false;
            return runtime::True;
        }
        shared->events.Raise([](clsWinSockEvents& listener) { listener.SendComplete(); });
        if (!shared->alive.load()) {
            release.armed = false;
            return runtime::True;
        }
        // A block given from SendComplete starts another run at the top of the loop.
    }
}

clsWinSock::RunOutcome clsWinSock::SendRunBytes(SendRun& run, bool timerMode, Shared& shared)
{
    const auto stopRequested = [timerMode] { return !timerMode && win32::ThreadStopRequested(); };
    while (run.sent < run.work.size()) {
        if (stopRequested())
            return RunOutcome::Stopped;
        // A run that took its block just after DisConnect let go of the handle (and before it
        // emptied the queue) has no socket to send on.
        if (run.socket == winsock::INVALID_SOCKET || m_SocketHandle.load() != run.socket)
            return RunOutcome::SocketGone;

        const std::size_t remaining = run.work.size() - run.sent;
        const int length = static_cast<int>(std::min<std::size_t>(remaining, std::numeric_limits<int>::max()));
        const int sent = winsock::send(run.socket, reinterpret_cast<const char*>(run.work.data() + run.sent), length, 0);
        if (sent == winsock::SOCKET_ERROR) {
            int error = winsock::WSAGetLastError();
            if (error == winsock::WSAEWOULDBLOCK) {
                // The socket's buffer is full: not a failure. Timer mode goes on with FD_WRITE
                // and leaves the window's thread free; the worker waits for room.
                if (timerMode)
                    return RunOutcome::WaitForWrite;
                if (winsock::WaitUntilWritable(run.socket) == 0)
                    continue;
                error = winsock::WSAGetLastError();
            }
            if (stopRequested())
                return RunOutcome::Stopped;
            // Closed by DisConnect meanwhile: the run ends as if it had seen the socket go.
            if (m_SocketHandle.load() != run.socket)
                return RunOutcome::SocketGone;
            RaiseSocketError(static_cast<std::int16_t>(error));
            return shared.alive.load() ? RunOutcome::Failed : RunOutcome::Released;
        }

        run.sent += static_cast<std::size_t>(sent);
        NoteRunUnsent(run.work.size() - run.sent);
        if (stopRequested())
            return RunOutcome::Stopped;
        const std::int32_t bytesSent = Count(run.work.size());
        const std::int32_t bytesRemaining = Count(run.work.size() - run.sent);
        shared.events.Raise(
            [bytesSent, bytesRemaining](clsWinSockEvents& listener) { listener.SendProgress(bytesSent, bytesRemaining); });
        if (!shared.alive.load())
            return RunOutcome::Released;
    }
    return RunOutcome::Finished;
}

void clsWinSock::NoteRunUnsent(std::uint64_t unsent)
{
    std::lock_guard lock(m_mutex);
    // A worker that DisConnect has let go of no longer speaks for the connection.
    if (m_pumpThread == win32::GetCurrentThreadId())
        m_runUnsent = unsent;
}

std::int64_t clsWinSock::BytesQueued() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::int64_t>(bytSendQueue.size() + m_runUnsent);
}

void clsWinSock::FinishPumpLocked(bool timerMode)
{
    m_pumpThread = 0;
    // Also outside timer mode: a timer left from a connection of timer mode (DisConnect does not
    // stop it) would otherwise go on waking the window for nothing.
    StopSendTimerLocked();
    if (timerMode)
        return;
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    if (self != 0 && self == lngThreadHandle)
        m_sendThreadResumed = false;
    // The next worker stands by, suspended, while the connection lasts.
    if (m_SocketHandle.load() != winsock::INVALID_SOCKET && !win32::ThreadStopRequested())
        StartSendThreadLocked();
}

void clsWinSock::StartSendThread()
{
    std::lock_guard lock(m_mutex);
    StartSendThreadLocked();
}

bool clsWinSock::IsSendThreadAlive() const
{
    std::lock_guard lock(m_mutex);
    return IsStillActive(lngThreadHandle);
}

void clsWinSock::StartSendThreadLocked()
{
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    // A worker that stands by or runs already serves the connection; a second one would only
    // be left suspended for good.
    if (lngThreadHandle != self && IsStillActive(lngThreadHandle))
        return;
    lngThreadHandle = win32::CreateThread(nullptr, 0, &mdlWinSock::SendThreadProc, this, win32::CREATE_SUSPENDED, nullptr);
    m_sendThreadResumed = false;
    // A block that waited for the worker (given while the connection was being made) goes at once.
    if (lngThreadHandle != 0 && !bytSendQueue.empty())
        ResumeSendThreadLocked();
}

void clsWinSock::ResumeSendThreadLocked()
{
    if (win32::ResumeThread(lngThreadHandle) == static_cast<win32::DWORD>(-1))
        return;
    m_sendThreadResumed = true;
    std::erase_if(m_resumedThreads, [](win32::HANDLE thread) { return !IsStillActive(thread); });
    m_resumedThreads.push_back(lngThreadHandle);
}

void clsWinSock::StartSendTimerLocked()
{
    // A window timer without a window gets an identifier of its own and could not find this
    // object; without an owner the block waits in the queue instead.
    const win32::HWND owner = m_Owner.load();
    if (owner == 0)
        return;
    lngTimerID = mdlWinSock::StartSendTimer(owner, static_cast<win32::UINT_PTR>(runtime::ObjPtr(this)),
                                            mdlWinSock::kSendTimerPeriod);
}

void clsWinSock::StopSendTimerLocked()
{
    if (lngTimerID == 0)
        return;
    mdlWinSock::StopSendTimer(m_Owner.load(), lngTimerID);
    lngTimerID = 0;
}

void clsWinSock::DropPausedRunLocked()
{
    if (m_pumpThread == 0 && m_timerRun.underWay) {
        m_timerRun = SendRun();
        m_runUnsent = 0;
    }
}

void clsWinSock::StopPumpForRelease()
{
    std::vector<win32::HANDLE> workers;
    {
        std::lock_guard lock(m_mutex);
        // KillTimer also drops an expiry already queued, so the timer procedure cannot run again.
        StopSendTimerLocked();
        workers = std::move(m_resumedThreads);
        m_resumedThreads.clear();
        if (lngThreadHandle != 0)
            workers.push_back(lngThreadHandle);
        lngThreadHandle = 0;
        const win32::HANDLE self = win32::GetCurrentThreadHandle();
        // A suspended worker is cancelled before it runs; a running one stops at its next check.
        for (const win32::HANDLE worker : workers)
            if (worker != self)
                (void)win32::TerminateThread(worker, 1);
    }
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    for (const win32::HANDLE worker : workers)
        if (worker != self)
            (void)win32::WaitForSingleObject(worker, win32::INFINITE);
}
