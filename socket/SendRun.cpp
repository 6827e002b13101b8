// A run of the send pump: SendData's own send, which begins it in thread mode, and the runner's
// loop, which raises what the run owes, sends the rest and ends it.
//
// A worker holds no reference to the component: a release elsewhere waits for it, and a
// listener may release the component from one of the worker's own events. So everything here
// that follows an event first looks at the component's shared record (Shared::alive), and
// touches nothing of the component once it is gone.

#include "socket/SendPump_p.h"

#include "platform/win32/Thread.h"
#include "socket/clsWinSock.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace pondmark::detail {

namespace {

[[nodiscard]] std::int32_t Count(std::size_t size) noexcept
{
    return static_cast<std::int32_t>(std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
}

[[nodiscard]] int SendLength(std::size_t size) noexcept
{
    return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}

// SendProgress for a run of `total` bytes of which `remaining` are still to go, both clamped.
template<typename Listeners>
void RaiseProgress(Listeners& listeners, std::size_t total, std::size_t remaining)
{
    const std::int32_t bytesSent = Count(total);
    const std::int32_t bytesRemaining = Count(remaining);
    listeners.Raise(
        [bytesSent, bytesRemaining](clsWinSockEvents& listener) { listener.SendProgress(bytesSent, bytesRemaining); });
}

template<typename Listeners>
void RaiseComplete(Listeners& listeners)
{
    listeners.Raise([](clsWinSockEvents& listener) { listener.SendComplete(); });
}

}

// ---- SendData's own send ---------------------------------------------------------------------

void SendPump::SendOnCallersThread(winsock::SOCKET socket, win32::HANDLE worker, std::span<const std::uint8_t> bytes,
                                   std::vector<std::uint8_t>* owned, std::vector<std::uint8_t> rest)
{
    // One send that does not block (the socket is selected for notifications); whatever it does
    // not take is the worker's.
    const int result = winsock::send(socket, reinterpret_cast<const char*>(bytes.data()), SendLength(bytes.size()), 0);
    const int error = result == winsock::SOCKET_ERROR ? winsock::WSAGetLastError() : 0;
    const std::size_t taken = result > 0 ? static_cast<std::size_t>(result) : 0;

    SendRun run;
    run.total = bytes.size();
    run.socket = socket;
    run.begunByCaller = true;
    run.progressOwed = taken > 0;
    run.worker = worker;
    if (owned != nullptr) {
        run.work.swap(*owned);  // taken over as SendData taken over into the queue would be
        run.sent = taken;
    } else {
        // Into the room made before the send: this allocates nothing.
        rest.assign(bytes.begin() + static_cast<std::ptrdiff_t>(taken), bytes.end());
        run.work.swap(rest);
    }
    win32::HANDLE wake = 0;
    {
        std::lock_guard lock(m_mutex);
        // A failure because DisConnect closed the socket meanwhile is the socket gone, not a
        // failure to report.
        if (error != 0 && error != winsock::WSAEWOULDBLOCK && m_component.m_SocketHandle.load() == socket)
            run.failureOwed = error;
        wake = HandOver(std::move(run));
    }
    if (wake != 0)
        WakeForHandOver(wake);
}

void SendPump::WakeForHandOver(win32::HANDLE worker)
{
    // Set going once the mutex is let go: the woken worker takes the run first thing.
    if (win32::ResumeThread(worker) != static_cast<win32::DWORD>(-1))
        return;
    std::lock_guard lock(m_mutex);
    // Not set going: the run stays for the worker, which is tried again later (an orphan's
    // events are lost with its connection).
    std::erase(m_resumedWorkers, worker);
    std::erase_if(m_orphans, [worker](const SendRun& orphan) { return orphan.worker == worker; });
    if (worker == lngThreadHandle && m_phase == PumpPhase::HandedOver)
        (void)AwaitWorker();
}

// ---- The runner ------------------------------------------------------------------------------

void SendPump::Run()
{
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    // On the window's thread a listener may drop the last reference in one of the events below;
    // the run must still find the object when the handler returns. A worker holds no reference.
    runtime::Ref<clsWinSock> protector;
    if (self == 0)
        protector = runtime::Ref<clsWinSock>(&m_component.q);
    const std::shared_ptr<Shared> shared = m_component.m_shared;

    // A worker's last touch of the component: it no longer needs waiting for.
    struct WorkerDone {
        SendPump& pump;
        const Shared& shared;
        win32::HANDLE worker;
        ~WorkerDone()
        {
            if (worker != 0 && shared.alive.load())
                pump.LetGoOfWorker(worker);
        }
    } done { *this, *shared, self };

    // A worker makes the one that will stand by after its run now, before the mutex is taken,
    // so that the end of the run does not hold the mutex while a thread is created.
    win32::HANDLE spare = self != 0 ? CreateWorker() : 0;
    SendRun run;
    bool inHand = false;
    Driver driver = Driver::Window;
    Taken taken = Taken::Nothing;
    {
        // One step under the mutex, so that DisConnect finds the run that SendData began
        // either still waiting (and orphans it for this worker) or already this worker's.
        std::lock_guard lock(m_mutex);
        spare = KeepSpare(spare);
        taken = TakePump(run, inHand, driver);
    }
    if (spare != 0) {
        // One already stands by: this one is not needed.
        (void)win32::TerminateThread(spare, 1);
        (void)win32::CloseHandle(spare);
    }
    if (taken == Taken::Orphan)
        RaiseOrphanedRun(run, *shared);
    else if (taken == Taken::Pump)
        RunLoop(std::move(run), inHand, driver, *shared);
}

void SendPump::ContinueOnWritable()
{
    // A run that the full socket held up goes on as soon as there is room; a worker waits for
    // room itself.
    {
        std::lock_guard lock(m_mutex);
        if (m_phase != PumpPhase::AwaitingWritable)
            return;
    }
    Run();
}

void SendPump::RunLoop(SendRun run, bool inHand, Driver driver, Shared& shared)
{
    // A listener's failure ends the run (its block is dropped), but the pump must not stay
    // taken, and what is queued after it still goes.
    struct Release {
        SendPump& pump;
        const Shared& shared;
        win32::DWORD self;
        bool armed { true };
        ~Release()
        {
            if (armed && shared.alive.load())
                pump.LetGoAfterFailure(self);
        }
    } release { *this, shared, win32::GetCurrentThreadId() };

    for (;;) {
        int shutdownError = 0;
        if (!TakeNextRun(run, inHand, shutdownError)) {
            release.armed = false;
            if (shutdownError != 0)
                m_component.RaiseSocketError(static_cast<std::int16_t>(shutdownError));
            else if (inHand && run.begunByCaller)
                RaiseOrphanedRun(run, shared);  // DisConnect came between TakePump and here
            return;
        }
        RunOutcome outcome = RaiseOwedEvents(run, shared);
        if (outcome == RunOutcome::Sending)
            outcome = SendRunBytes(run, driver, shared);
        const AfterRun after = outcome == RunOutcome::Released ? AfterRun::Leave : EndRun(run, outcome, driver);
        inHand = false;
        // Thread mode asks for FD_WRITE only once a run on the window's thread needs it.
        if (outcome == RunOutcome::WaitForWrite && !TimerMode())
            m_component.AskForWritable();
        if (after == AfterRun::NextRun)
            continue;
        if (after != AfterRun::Leave && shared.alive.load())
            RaiseComplete(shared.events);
        if (after != AfterRun::Complete || !shared.alive.load()) {
            release.armed = false;
            return;
        }
        // A block given from SendComplete starts another run at the top of the loop.
    }
}

bool SendPump::TakeNextRun(SendRun& run, bool inHand, int& shutdownError)
{
    std::lock_guard lock(m_mutex);
    if (!IsRunner())
        return false;  // DisConnect stopped this worker and freed the pump
    if (inHand)
        return true;  // the run taken with the pump: handed over, or waiting for room
    // Blocks given to a connection still being made wait for it: they go once it is made (a
    // runner of the last connection comes here with them).
    if (bytSendQueue.empty() || Connecting()) {
        Finish();
        // Done with everything queued before a ShutdownSend: the direction goes now, under
        // the lock that SendData and ShutdownSend take too.
        shutdownError = ShutdownSendIfDue();
        return false;
    }
    TakeQueue(run);
    return true;
}

void SendPump::TakeQueue(SendRun& run)
{
    // The run takes the queue as it stands; blocks given from now on wait for the next run.
    // The queue's buffer is swapped, not copied.
    run.work.clear();
    run.work.swap(bytSendQueue);
    run.sent = 0;
    run.total = run.work.size();
    run.socket = m_component.m_SocketHandle.load();
    run.connection = m_connection;
    run.begunByCaller = false;
    run.progressOwed = false;
    run.failureOwed = 0;
    run.worker = 0;
    run.sender = 0;
    m_runUnsent = run.total;
}

SendPump::RunOutcome SendPump::RaiseOwedEvents(SendRun& run, Shared& shared)
{
    // Whatever DisConnect does meanwhile: these bytes have gone out, or failed to.
    if (const int failure = std::exchange(run.failureOwed, 0); failure != 0) {
        m_component.RaiseSocketError(static_cast<std::int16_t>(failure));
        return shared.alive.load() ? RunOutcome::Failed : RunOutcome::Released;
    }
    if (std::exchange(run.progressOwed, false)) {
        RaiseProgress(shared.events, run.total, run.Unsent());
        if (!shared.alive.load())
            return RunOutcome::Released;
    }
    return RunOutcome::Sending;
}

SendPump::RunOutcome SendPump::SendRunBytes(SendRun& run, Driver driver, Shared& shared)
{
    while (run.sent < run.work.size()) {
        if (driver == Driver::Worker && win32::ThreadStopRequested())
            return RunOutcome::Stopped;
        // A run that took its block just after DisConnect let go of the handle (and before it
        // emptied the queue) has no socket to send on.
        if (run.socket == winsock::INVALID_SOCKET || m_component.m_SocketHandle.load() != run.socket)
            return RunOutcome::SocketGone;

        const int sent = winsock::send(run.socket, reinterpret_cast<const char*>(run.work.data() + run.sent),
                                       SendLength(run.Unsent()), 0);
        if (sent == winsock::SOCKET_ERROR) {
            int error = winsock::WSAGetLastError();
            if (error == winsock::WSAEWOULDBLOCK) {
                // The socket's buffer is full: not a failure. The window's thread goes on with
                // FD_WRITE and is left free meanwhile; the worker waits for room.
                if (driver == Driver::Window)
                    return RunOutcome::WaitForWrite;
                if (winsock::WaitUntilWritable(run.socket) == 0)
                    continue;
                error = winsock::WSAGetLastError();
            }
            return SendFailed(run, driver, error, shared);
        }

        run.sent += static_cast<std::size_t>(sent);
        NoteRunUnsent(run.Unsent());
        // Reported even when DisConnect has asked the worker to stop meanwhile: these bytes
        // have gone out. The stop comes at the top of the loop.
        if (!shared.alive.load())
            return RunOutcome::Released;
        RaiseProgress(shared.events, run.total, run.Unsent());
        if (!shared.alive.load())
            return RunOutcome::Released;
    }
    return RunOutcome::Finished;
}

SendPump::RunOutcome SendPump::SendFailed(const SendRun& run, Driver driver, int error, Shared& shared)
{
    if (driver == Driver::Worker && win32::ThreadStopRequested())
        return RunOutcome::Stopped;
    // Closed by DisConnect meanwhile: the run ends as if it had seen the socket go.
    if (m_component.m_SocketHandle.load() != run.socket)
        return RunOutcome::SocketGone;
    m_component.RaiseSocketError(static_cast<std::int16_t>(error));
    return shared.alive.load() ? RunOutcome::Failed : RunOutcome::Released;
}

SendPump::AfterRun SendPump::EndRun(SendRun& run, RunOutcome outcome, Driver driver)
{
    std::lock_guard lock(m_mutex);
    // Let go by DisConnect (which freed the pump, or asked the worker to stop): the worker
    // ends here. A run that SendData began has had bytes out, so it still ends with its
    // SendComplete.
    const bool stopped = outcome == RunOutcome::Stopped || (driver == Driver::Worker && win32::ThreadStopRequested());
    if (!IsRunner() || stopped) {
        if (IsRunner())
            Finish();  // stopped by the release, which let the pump be
        return run.begunByCaller ? AfterRun::CompleteAndLeave : AfterRun::Leave;
    }
    if (outcome == RunOutcome::WaitForWrite) {
        AwaitWritable(run);
        return AfterRun::Leave;
    }
    run.work.clear();
    m_runUnsent = 0;
    if (outcome != RunOutcome::Finished) {
        // After a failure, or with the socket gone, the rest of the connection is dropped and
        // the run ends with SendComplete. Blocks given since DisConnect forgot it (from this
        // run's own events, say: an Error handler that starts over) are the next connection's,
        // and follow.
        if (run.connection == m_connection)
            bytSendQueue.clear();
        if (!bytSendQueue.empty())
            return AfterRun::Complete;
    } else if (!bytSendQueue.empty()) {
        return AfterRun::NextRun;  // the next run follows at once
    }
    bytSendQueue.swap(run.work);  // keeps the buffer's capacity for the next blocks
    return AfterRun::Complete;
}

void SendPump::NoteRunUnsent(std::uint64_t unsent)
{
    std::lock_guard lock(m_mutex);
    // A worker that DisConnect has let go of no longer speaks for the connection.
    if (IsRunner())
        m_runUnsent = unsent;
}

void SendPump::RaiseOrphanedRun(const SendRun& run, Shared& shared)
{
    // The connection has gone: the bytes that did go out are reported, and the run ends.
    if (!run.progressOwed || !shared.alive.load())
        return;
    RaiseProgress(shared.events, run.total, run.Unsent());
    if (shared.alive.load())
        RaiseComplete(shared.events);
}

void SendPump::LetGoAfterFailure(win32::DWORD self) noexcept
{
    // Reached while a listener's failure unwinds the run: nothing may leave here.
    try {
        int shutdownError = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_phase != PumpPhase::Running || m_runner != self)
                return;
            m_runUnsent = 0;
            Finish();
            if (!bytSendQueue.empty())
                (void)StartPump();
            shutdownError = ShutdownSendIfDue();
        }
        if (shutdownError != 0)
            m_component.RaiseSocketError(static_cast<std::int16_t>(shutdownError));
    } catch (...) {
    }
}

}  // namespace pondmark::detail
