// The send pump's workers (thread mode): the worker that stands by for the connection, setting
// it going, the retry when none can be had, and the release's wait for those at work.

#include "socket/SendPump_p.h"

#include "platform/win32/Thread.h"
#include "platform/win32/Timer.h"
#include "socket/NoBuffers_p.h"
#include "socket/clsWinSock.h"
#include "socket/mdlWinSock.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace pondmark::detail {

bool SendPump::IsStillActive(win32::HANDLE thread) noexcept
{
    win32::DWORD code = 0;
    return thread != 0 && win32::GetExitCodeThread(thread, &code) && code == win32::STILL_ACTIVE;
}

win32::HANDLE SendPump::CreateWorker() noexcept
{
    return win32::CreateThread(nullptr, 0, &mdlWinSock::SendThreadProc, &m_component.q, win32::CREATE_SUSPENDED, nullptr);
}

bool SendPump::WorkerAlive() const noexcept
{
    return IsStillActive(lngThreadHandle);
}

bool SendPump::StartSendThread()
{
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    // A worker that stands by or runs already serves the connection; a second one would only
    // be left suspended for good. A worker at the end of its run makes its successor.
    if (lngThreadHandle != self && WorkerAlive())
        return true;
    lngThreadHandle = std::exchange(m_spare, 0);
    if (lngThreadHandle == 0)
        lngThreadHandle = CreateWorker();
    return lngThreadHandle != 0;
}

bool SendPump::WakeWorker()
{
    // Workers take themselves off m_resumedWorkers when they let go of the component, so that
    // setting one going costs no look at the others. The room comes first: a worker set going
    // that the list could not hold would not be waited for by the release.
    if (!StepSucceeds([this] { m_resumedWorkers.reserve(m_resumedWorkers.size() + 1); }))
        return false;
    const win32::DWORD previous = win32::ResumeThread(lngThreadHandle);
    if (previous == static_cast<win32::DWORD>(-1))
        return false;
    if (previous == 1)
        m_resumedWorkers.push_back(lngThreadHandle);
    return true;
}

win32::HANDLE SendPump::KeepSpare(win32::HANDLE spare) noexcept
{
    if (m_spare == 0)
        return std::exchange(m_spare, spare);
    return spare;
}

void SendPump::LetGoOfWorker(win32::HANDLE worker)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_resumedWorkers, worker);
}

// ---- No worker to be had -----------------------------------------------------------------------

void SendPump::RetryWorkerOf(clsWinSock& component)
{
    clsWinSockPrivate::Of(component).m_pump->RetryWorker();
}

void SendPump::RetryWorker()
{
    // The retry timer's tick, on the window's thread, which the timer procedure holds the
    // component for.
    const std::shared_ptr<Shared> shared = m_component.m_shared;
    SendRun run;
    bool inHand = false;
    {
        std::lock_guard lock(m_mutex);
        StopRetryTimer();
        if (m_phase != PumpPhase::AwaitingWorker || m_component.m_SocketHandle.load() == winsock::INVALID_SOCKET)
            return;
        if (lngThreadHandle == 0)
            (void)StartSendThread();
        if (lngThreadHandle != 0 && WakeWorker()) {
            ResumeWithWorker();
            return;
        }
        // Still no thread to be had, and there may be none for a long while (a process may be
        // allowed no more threads at all): rather than wait, the runs go on here, on the
        // window's thread, as in timer mode, until the queue is done.
        RunWithoutWorker(run, inHand);
    }
    RunLoop(std::move(run), inHand, Driver::Window, *shared);
}

bool SendPump::StartRetryTimer()
{
    if (m_retryTimerSet)
        return true;
    // Without an owner there is no window for the timer: what waits goes with the next block.
    const win32::HWND owner = m_component.m_Owner.load();
    if (owner == 0)
        return true;
    // The timer's table may find no memory for it.
    bool set = false;
    const bool made = StepSucceeds([&] {
        set = win32::SetTimer(owner, mdlWinSock::WorkerRetryTimerID(runtime::ObjPtr(&m_component.q)),
                              mdlWinSock::kWorkerRetryPeriod, &mdlWinSock::WorkerRetryTimerProc) != 0;
    });
    m_retryTimerSet = set;
    return made;
}

void SendPump::StopRetryTimer()
{
    if (!std::exchange(m_retryTimerSet, false))
        return;
    (void)win32::KillTimer(m_component.m_Owner.load(), mdlWinSock::WorkerRetryTimerID(runtime::ObjPtr(&m_component.q)));
}

// ---- The release ---------------------------------------------------------------------------------

void SendPump::StopForRelease()
{
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    std::vector<win32::HANDLE> resumed;
    win32::HANDLE current = 0;
    {
        std::lock_guard lock(m_mutex);
        // KillTimer also drops an expiry already queued, so neither timer procedure can run again.
        StopSendTimer();
        StopRetryTimer();
        resumed = std::move(m_resumedWorkers);
        m_resumedWorkers.clear();
        current = std::exchange(lngThreadHandle, 0);
        // A suspended worker is cancelled before it runs; a running one stops at its next check.
        for (const win32::HANDLE worker : { current, std::exchange(m_spare, 0) })
            if (worker != 0 && worker != self)
                (void)win32::TerminateThread(worker, 1);
        for (const win32::HANDLE worker : resumed)
            if (worker != self)
                (void)win32::TerminateThread(worker, 1);
    }
    const auto others = [self](win32::HANDLE worker) { return worker != 0 && worker != self; };
    const bool waits = others(current) || std::ranges::any_of(resumed, others);
    // A worker may be waiting for the window's thread to show its error box, and this may be
    // that thread: the box is given up (answered as dismissed), so that the worker ends and
    // neither waits for the other. A release on the worker itself waits for nobody and keeps
    // the box that its handler asked for.
    if (waits)
        m_component.m_shared->releasing.request_stop();
    if (others(current))
        (void)win32::WaitForSingleObject(current, win32::INFINITE);
    for (const win32::HANDLE worker : resumed)
        if (others(worker))
            (void)win32::WaitForSingleObject(worker, win32::INFINITE);
}

}  // namespace pondmark::detail
