// The send pump of clsWinSock: SendData and its queue, the run on the timer or the worker,
// ShutdownSend, and the bookkeeping of the workers.
//
// Thread mode, in short: while the pump is idle, SendData sends once on its own thread and
// hands what is left, with the events it owes, to the standing-by worker, which it then sets
// going; the worker raises those events, sends the rest and whatever was queued meanwhile,
// raises SendComplete, creates the next standing-by worker and ends.

#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/win32/Thread.h"
#include "socket/NoBuffers_p.h"
#include "socket/mdlWinSock.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <utility>

namespace {

[[nodiscard]] std::int32_t Count(std::size_t size) noexcept
{
    return static_cast<std::int32_t>(std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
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

[[nodiscard]] int SendLength(std::size_t size) noexcept
{
    return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}

[[nodiscard]] bool IsStillActive(win32::HANDLE thread)
{
    win32::DWORD code = 0;
    return thread != 0 && win32::GetExitCodeThread(thread, &code) && code == win32::STILL_ACTIVE;
}

[[nodiscard]] bool IsConnecting(std::int32_t state) noexcept
{
    return state == wskResolvingHost || state == wskConnecting;
}

// The run-time's number for a value of the wrong type, as it reports it for a conversion.
constexpr auto kTypeMismatch = static_cast<std::int16_t>(runtime::ErrorNumber::TypeMismatch);

}

// ---- SendData --------------------------------------------------------------------------------

// A block that goes nowhere is refused with an Error, never dropped in silence: without a
// socket (10057), of a type that is neither text nor bytes (the run-time's type mismatch), or
// short of memory for it (10055; the caller keeps its bytes). Nothing (an empty variant) is
// no block, and is ignored.

void clsWinSock::SendData(const runtime::Variant& objData)
{
    if (objData.IsEmpty())
        return;
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET) {
        ReportRefusedBlock(static_cast<std::int16_t>(winsock::WSAENOTCONN));
        return;
    }

    std::string text;
    std::span<const std::uint8_t> bytes;
    if (const auto* value = objData.Text()) {
        if (!StepSucceeds([&] { text = runtime::ToAnsi(*value); })) {
            ReportRefusedBlock(static_cast<std::int16_t>(winsock::WSAENOBUFS));
            return;
        }
        bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    } else if (const auto* array = objData.Bytes()) {
        bytes = *array;
    } else {
        ReportRefusedBlock(kTypeMismatch);
        return;
    }
    SendBlock(bytes, nullptr);
}

void clsWinSock::SendData(runtime::Variant&& objData)
{
    auto* array = objData.Bytes();
    if (!array || m_SocketHandle.load() == winsock::INVALID_SOCKET) {
        SendData(std::as_const(objData));
        return;
    }
    SendBlock(*array, array);
}

void clsWinSock::SendBlock(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>* owned)
{
    // What the caller's own send does not take becomes the worker's. Its room is made before
    // the send: once bytes of the block have gone out, the rest must not be lost for want of
    // memory. Only capacity, untouched until the rest is copied in.
    std::vector<std::uint8_t> rest;
    winsock::SOCKET socket = winsock::INVALID_SOCKET;
    bool refused = false;
    {
        std::lock_guard lock(m_mutex);
        // The Connect event comes before a new connection's worker is made; a block given from
        // its handler would wait for the worker to be made and woken, a thread's wake on the way
        // of the connection's first bytes. Made now, it is the worker the connection gets anyway.
        if (!m_send.shutdownAsked && WorkerMissingLocked() && m_send.bytSendQueue.empty())
            (void)StartSendThreadLocked();
        if (m_send.shutdownAsked) {
            // Refused, below, once the mutex is let go.
        } else if (!bytes.empty() && CanSendOnCallersThreadLocked()) {
            refused = !StepSucceeds([&] {
                if (owned == nullptr)
                    rest.reserve(bytes.size());
                socket = BeginCallersRunLocked(bytes.size());
            });
        } else {
            refused = !QueueBlockLocked(bytes, owned);
            if (!refused)
                return;
        }
    }
    if (refused) {
        ReportRefusedBlock(static_cast<std::int16_t>(winsock::WSAENOBUFS));
        return;
    }
    if (socket == winsock::INVALID_SOCKET) {
        ReportSendShutDown();
        return;
    }
    SendOnCallersThread(socket, bytes, owned, std::move(rest));
}

bool clsWinSock::QueueBlockLocked(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>* owned)
{
    // Appended, not replaced: a block given while a run is under way, or before the connection
    // can take it, is sent after what was given before it.
    auto& queue = m_send.bytSendQueue;
    const std::size_t before = queue.size();
    const bool swapped = owned != nullptr && queue.empty();
    if (swapped)
        queue.swap(*owned);  // the queue's old buffer goes with the caller's variant
    else if (!StepSucceeds([&] { queue.insert(queue.end(), bytes.begin(), bytes.end()); }))
        return false;  // nothing was appended
    if (StartPumpLocked())
        return true;
    // No pump to send it (no timer to be had): the block goes back, untouched.
    if (swapped)
        queue.swap(*owned);
    else
        queue.resize(before);
    return false;
}

bool clsWinSock::WorkerMissingLocked() const
{
    // Thread mode on an established connection with no worker, and none being tried for on the
    // timer. Only once connected: a worker set going earlier would send before the connection.
    return !TimerMode() && m_send.lngThreadHandle == 0 && !m_send.workerRetry && !m_send.workerless &&
           m_SocketHandle.load() != winsock::INVALID_SOCKET && m_State.load() == wskConnected;
}

bool clsWinSock::CanSendOnCallersThreadLocked() const
{
    // Only an idle pump of thread mode, with its worker standing by: anything queued or under
    // way must go first, and the worker must be there to raise the run's events.
    const SendPump& pump = m_send;
    return !TimerMode() && !pump.workerless && pump.holder == 0 && !pump.run.underWay && pump.bytSendQueue.empty() &&
           pump.lngThreadHandle != 0 && !pump.workerResumed && m_SocketHandle.load() != winsock::INVALID_SOCKET &&
           !IsConnecting(m_State.load());
}

winsock::SOCKET clsWinSock::BeginCallersRunLocked(std::size_t size)
{
    SendPump& pump = m_send;
    // First, as the one step that may run short: nothing has changed if it does.
    pump.resumedWorkers.push_back(pump.lngThreadHandle);
    // The pump is this thread's while its send is under way, and the worker is kept for this
    // run: no other SendData sets it going before it has the run.
    pump.holder = win32::GetCurrentThreadId();
    pump.holderWorker = 0;
    pump.workerResumed = true;
    pump.run = SendRun();
    pump.run.total = size;
    pump.run.socket = m_SocketHandle.load();
    pump.run.underWay = true;
    pump.run.sender = pump.holder;
    pump.run.begunByCaller = true;
    pump.runUnsent = size;
    return pump.run.socket;
}

void clsWinSock::SendOnCallersThread(winsock::SOCKET socket, std::span<const std::uint8_t> bytes,
                                     std::vector<std::uint8_t>* owned, std::vector<std::uint8_t> rest)
{
    // One send that does not block (the socket is selected for notifications); whatever it does
    // not take is the worker's.
    const int result = winsock::send(socket, reinterpret_cast<const char*>(bytes.data()), SendLength(bytes.size()), 0);
    const int error = result == winsock::SOCKET_ERROR ? winsock::WSAGetLastError() : 0;
    const std::size_t taken = result > 0 ? static_cast<std::size_t>(result) : 0;

    win32::HANDLE worker = 0;
    {
        std::lock_guard lock(m_mutex);
        SendRun* run = CallersRunLocked(win32::GetCurrentThreadId(), worker);
        if (run == nullptr)
            return;  // the component let go of the worker meanwhile (release, which waits for it)
        if (owned != nullptr) {
            run->work.swap(*owned);  // taken over as SendData taken over into the queue would be
            run->sent = taken;
        } else {
            // Into the room made before the send: this allocates nothing.
            rest.assign(bytes.begin() + static_cast<std::ptrdiff_t>(taken), bytes.end());
            run->work.swap(rest);
        }
        run->progressOwed = taken > 0;
        // A failure because DisConnect closed the socket meanwhile is the socket gone, not a
        // failure to report.
        if (error != 0 && error != winsock::WSAEWOULDBLOCK && m_SocketHandle.load() == socket)
            run->failureOwed = error;
        run->sender = 0;
        if (run == &m_send.run) {
            m_send.runUnsent = run->work.size() - run->sent;
            m_send.holder = 0;  // the worker takes the pump over
        }
    }
    // Set going once the mutex is let go: the woken worker takes it first thing.
    if (win32::ResumeThread(worker) == static_cast<win32::DWORD>(-1)) {
        std::lock_guard lock(m_mutex);
        // Not set going: the run stays for the worker, which is tried again later.
        std::erase(m_send.resumedWorkers, worker);
        std::erase_if(m_send.orphans, [worker](const OrphanedRun& orphan) { return orphan.worker == worker; });
        if (worker == m_send.lngThreadHandle) {
            m_send.workerResumed = false;
            RetryWorkerLaterLocked();
        }
    }
}

clsWinSock::SendRun* clsWinSock::CallersRunLocked(win32::DWORD sender, win32::HANDLE& worker)
{
    if (m_send.run.underWay && m_send.run.sender == sender) {
        worker = m_send.lngThreadHandle;
        return &m_send.run;
    }
    for (auto& orphan : m_send.orphans) {
        if (orphan.run.sender == sender) {
            worker = orphan.worker;
            return &orphan.run;
        }
    }
    return nullptr;
}

void clsWinSock::ReportSendShutDown()
{
    // Refused at once rather than queued: after ShutdownSend nothing may follow the end of
    // stream, and a block queued behind the request could otherwise still go out ahead of it.
    RaiseSocketError(static_cast<std::int16_t>(winsock::WSAESHUTDOWN));
}

bool clsWinSock::StartPumpLocked()
{
    if (TimerMode() || m_send.workerless) {
        // A timer already set is not restarted, so that a steady stream of blocks cannot hold
        // the pump off; a run waiting for FD_WRITE, or a connection still being made, sets the
        // pump going itself.
        if (m_send.lngTimerID == 0 && m_send.holder == 0 && !m_send.run.underWay && !IsConnecting(m_State.load()))
            return StartSendTimerLocked();
    } else if (WorkerMissingLocked()) {
        // No worker came when the last one ended (out of threads or descriptors): without one
        // made now, the block would wait unsent for good.
        return StartSendThreadLocked();
    } else if (m_send.lngThreadHandle != 0 && !m_send.workerResumed) {
        return ResumeSendThreadLocked();
    }
    return true;
}

std::int64_t clsWinSock::BytesQueued() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::int64_t>(m_send.bytSendQueue.size() + m_send.runUnsent);
}

// ---- One run of the pump ---------------------------------------------------------------------

runtime::Boolean clsWinSock::CallBackThreadProc()
{
    bool timerMode = TimerMode();
    // The pump timer's tick in thread mode, while descriptors or threads are short: it tries to
    // set the worker going, and touches as little as it can meanwhile; when there is still no
    // thread to be had, it runs the pump itself, as timer mode does.
    if (!timerMode) {
        switch (RetryStartingWorker()) {
        case WorkerRetry::NotDue:
            break;
        case WorkerRetry::Done:
            return runtime::True;
        case WorkerRetry::RunHere:
            timerMode = true;
            break;
        }
    }
    // On the window's thread a listener may drop the last reference in one of the events
    // below; the run must still find the object when the handler returns. A worker holds no
    // reference (a release elsewhere waits for it instead); if a listener releases the
    // component from one of the worker's own events, the worker sees it here and returns.
    runtime::Ref<clsWinSock> protector;
    if (timerMode)
        protector = runtime::Ref<clsWinSock>(this);
    const std::shared_ptr<Shared> shared = m_shared;

    // A worker's last touch of the component: it no longer needs waiting for.
    struct WorkerDone {
        clsWinSock& component;
        const Shared& shared;
        win32::HANDLE worker;
        ~WorkerDone()
        {
            if (worker != 0 && shared.alive.load())
                component.LetGoOfWorker(worker);
        }
    } done { *this, *shared, timerMode ? 0 : win32::GetCurrentThreadHandle() };

    SendRun workerRun;
    SendRun& run = timerMode ? m_send.run : workerRun;
    switch (TakePump(done.worker != 0, timerMode ? nullptr : &workerRun)) {
    case PumpTaken::No:
        return runtime::True;  // a pump is under way (also: called from one of its events)
    case PumpTaken::Orphan:
        RaiseOrphanedRun(workerRun, *shared);
        return runtime::True;
    case PumpTaken::Yes:
        break;
    }

    // A listener's failure ends the run (its block is dropped), but the pump must not stay
    // taken, and what is queued after it still goes.
    struct PumpRelease {
        clsWinSock& component;
        win32::DWORD self;
        bool timerMode;
        const Shared& shared;
        bool armed { true };
        ~PumpRelease()
        {
            if (armed && shared.alive.load())
                component.FreePumpAfterFailure(self, timerMode);
        }
    } release { *this, win32::GetCurrentThreadId(), timerMode, *shared };

    for (;;) {
        int shutdownError = 0;
        if (!TakeNextRun(run, timerMode, shutdownError)) {
            release.armed = false;
            if (shutdownError != 0)
                RaiseSocketError(static_cast<std::int16_t>(shutdownError));
            else if (run.underWay && run.begunByCaller)
                RaiseOrphanedRun(run, *shared);  // DisConnect came between TakePump and here
            return runtime::True;
        }
        RunOutcome outcome = RaiseOwedEvents(run, *shared);
        if (outcome == RunOutcome::Sending)
            outcome = SendRunBytes(run, timerMode, *shared);
        const AfterRun after = outcome == RunOutcome::Released ? AfterRun::Leave : EndRun(run, outcome, timerMode);
        if (after == AfterRun::NextRun)
            continue;
        if (after != AfterRun::Leave && shared->alive.load())
            shared->events.Raise([](clsWinSockEvents& listener) { listener.SendComplete(); });
        if (after != AfterRun::Complete || !shared->alive.load()) {
            release.armed = false;
            return runtime::True;
        }
        // A block given from SendComplete starts another run at the top of the loop.
    }
}

void clsWinSock::LetGoOfWorker(win32::HANDLE worker)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_send.resumedWorkers, worker);
}

void clsWinSock::FreePumpAfterFailure(win32::DWORD self, bool timerMode) noexcept
{
    // Reached while a listener's failure unwinds the run: nothing may leave here.
    try {
        int shutdownError = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_send.holder != self)
                return;
            m_send.run = SendRun();
            m_send.runUnsent = 0;
            FinishPumpLocked(timerMode);
            if (!m_send.bytSendQueue.empty())
                (void)StartPumpLocked();
            shutdownError = ShutdownSendIfDueLocked();
        }
        if (shutdownError != 0)
            RaiseSocketError(static_cast<std::int16_t>(shutdownError));
    } catch (...) {
    }
}

void clsWinSock::RaiseOrphanedRun(const SendRun& run, Shared& shared)
{
    // The connection has gone: the bytes that did go out are reported, and the run ends.
    if (!run.progressOwed || !shared.alive.load())
        return;
    RaiseProgress(shared.events, run.total, run.work.size() - run.sent);
    if (shared.alive.load())
        shared.events.Raise([](clsWinSockEvents& listener) { listener.SendComplete(); });
}

clsWinSock::PumpTaken clsWinSock::TakePump(bool asWorker, SendRun* workerRun)
{
    // A worker makes the one that will stand by after its run now, before the mutex is taken,
    // so that the end of the run does not hold the mutex while a thread is created.
    win32::HANDLE ahead = 0;
    if (asWorker)
        ahead = win32::CreateThread(nullptr, 0, &mdlWinSock::SendThreadProc, this, win32::CREATE_SUSPENDED, nullptr);
    PumpTaken taken = PumpTaken::No;
    {
        // One step under the mutex, so that DisConnect finds the run that SendData began
        // either still waiting (and orphans it for this worker) or already this worker's.
        std::lock_guard lock(m_mutex);
        if (m_send.standby == 0)
            m_send.standby = std::exchange(ahead, 0);
        const win32::HANDLE self = win32::GetCurrentThreadHandle();
        auto& orphans = m_send.orphans;
        const auto orphan = std::ranges::find(orphans, self, &OrphanedRun::worker);
        if (workerRun != nullptr && self != 0 && orphan != orphans.end()) {
            *workerRun = std::move(orphan->run);
            orphans.erase(orphan);
            taken = PumpTaken::Orphan;
        } else if (m_send.holder == 0) {
            m_send.holder = win32::GetCurrentThreadId();
            m_send.holderWorker = self;
            if (workerRun != nullptr && m_send.run.underWay && m_send.run.sender == 0)
                *workerRun = std::exchange(m_send.run, SendRun());  // the run that SendData began
            taken = PumpTaken::Yes;
        }
    }
    if (ahead != 0) {
        // One already stands by: this one is not needed.
        (void)win32::TerminateThread(ahead, 1);
        (void)win32::CloseHandle(ahead);
    }
    return taken;
}

bool clsWinSock::TakeNextRun(SendRun& run, bool timerMode, int& shutdownError)
{
    std::lock_guard lock(m_mutex);
    if (m_send.holder != win32::GetCurrentThreadId())
        return false;  // DisConnect stopped this worker and freed the pump
    if (run.underWay)
        return true;  // timer mode: the run that waited for FD_WRITE goes on
    if (!timerMode && m_send.run.underWay) {
        run = std::exchange(m_send.run, SendRun());  // the run that SendData began
        return true;
    }
    if (m_send.bytSendQueue.empty() || (timerMode && IsConnecting(m_State.load()))) {
        FinishPumpLocked(timerMode);
        // Done with everything queued before a ShutdownSend: the direction goes now, under
        // the lock that SendData and ShutdownSend take too.
        shutdownError = ShutdownSendIfDueLocked();
        return false;
    }
    TakeQueueLocked(run);
    return true;
}

void clsWinSock::TakeQueueLocked(SendRun& run)
{
    // The run takes the queue as it stands; blocks given from now on wait for the next run.
    // The queue's buffer is swapped, not copied.
    run.work.clear();
    run.work.swap(m_send.bytSendQueue);
    run.sent = 0;
    run.total = run.work.size();
    run.socket = m_SocketHandle.load();
    run.underWay = true;
    run.sender = 0;
    run.begunByCaller = false;
    run.progressOwed = false;
    run.failureOwed = 0;
    m_send.runUnsent = run.total;
}

clsWinSock::RunOutcome clsWinSock::RaiseOwedEvents(SendRun& run, Shared& shared)
{
    // Whatever DisConnect does meanwhile: these bytes have gone out, or failed to.
    if (const int failure = std::exchange(run.failureOwed, 0); failure != 0) {
        RaiseSocketError(static_cast<std::int16_t>(failure));
        return shared.alive.load() ? RunOutcome::Failed : RunOutcome::Released;
    }
    if (std::exchange(run.progressOwed, false)) {
        RaiseProgress(shared.events, run.total, run.work.size() - run.sent);
        if (!shared.alive.load())
            return RunOutcome::Released;
    }
    return RunOutcome::Sending;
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
        const int sent = winsock::send(run.socket, reinterpret_cast<const char*>(run.work.data() + run.sent),
                                       SendLength(remaining), 0);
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
        // Reported even when DisConnect has asked the worker to stop meanwhile: these bytes
        // have gone out. The stop comes at the top of the loop.
        if (!shared.alive.load())
            return RunOutcome::Released;
        RaiseProgress(shared.events, run.total, run.work.size() - run.sent);
        if (!shared.alive.load())
            return RunOutcome::Released;
    }
    return RunOutcome::Finished;
}

clsWinSock::AfterRun clsWinSock::EndRun(SendRun& run, RunOutcome outcome, bool timerMode)
{
    std::lock_guard lock(m_mutex);
    SendPump& pump = m_send;
    const win32::DWORD self = win32::GetCurrentThreadId();
    // Let go by DisConnect (which freed the pump, or asked the worker to stop): the worker
    // ends here. A run that SendData began has had bytes out, so it still ends with its
    // SendComplete.
    if (pump.holder != self || outcome == RunOutcome::Stopped || (!timerMode && win32::ThreadStopRequested())) {
        if (pump.holder == self)
            pump.holder = 0;
        return run.begunByCaller ? AfterRun::CompleteAndLeave : AfterRun::Leave;
    }
    if (outcome == RunOutcome::WaitForWrite) {
        // FD_WRITE goes on with this run; the timer has nothing to do meanwhile.
        pump.holder = 0;
        StopSendTimerLocked();
        return AfterRun::Leave;
    }
    run.underWay = false;
    run.work.clear();
    pump.runUnsent = 0;
    if (outcome != RunOutcome::Finished)
        pump.bytSendQueue.clear();  // after a failure, or with the socket gone, the rest is dropped
    if (!pump.bytSendQueue.empty())
        return AfterRun::NextRun;  // the next run follows at once
    pump.bytSendQueue.swap(run.work);  // keeps the buffer's capacity for the next blocks
    return AfterRun::Complete;
}

void clsWinSock::NoteRunUnsent(std::uint64_t unsent)
{
    std::lock_guard lock(m_mutex);
    // A worker that DisConnect has let go of no longer speaks for the connection.
    if (m_send.holder == win32::GetCurrentThreadId())
        m_send.runUnsent = unsent;
}

void clsWinSock::FinishPumpLocked(bool timerMode)
{
    m_send.holder = 0;
    // Also outside timer mode: a timer left from a connection of timer mode (DisConnect does not
    // stop it) would otherwise go on waking the window for nothing.
    StopSendTimerLocked();
    // Runs on the window's thread for want of a worker end with the queue: the next block
    // tries a worker again, and one is made to stand by for it.
    if (timerMode && !std::exchange(m_send.workerless, false))
        return;
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    if (self != 0 && self == m_send.lngThreadHandle)
        m_send.workerResumed = false;
    // The next worker stands by, suspended, while the connection lasts.
    // NOTE: should no timer be had for a retry meanwhile, what waits goes with the next block.
    if (m_SocketHandle.load() != winsock::INVALID_SOCKET && !win32::ThreadStopRequested())
        (void)StartSendThreadLocked();
}

// ---- Workers and the timer -------------------------------------------------------------------

void clsWinSock::StartSendThread()
{
    std::lock_guard lock(m_mutex);
    (void)StartSendThreadLocked();
}

bool clsWinSock::IsSendThreadAlive() const
{
    std::lock_guard lock(m_mutex);
    return IsStillActive(m_send.lngThreadHandle);
}

bool clsWinSock::StartSendThreadLocked()
{
    SendPump& pump = m_send;
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    // A worker that stands by or runs already serves the connection; a second one would only
    // be left suspended for good.
    if (pump.lngThreadHandle != self && IsStillActive(pump.lngThreadHandle))
        return true;
    pump.lngThreadHandle = std::exchange(pump.standby, 0);
    if (pump.lngThreadHandle == 0)
        pump.lngThreadHandle =
            win32::CreateThread(nullptr, 0, &mdlWinSock::SendThreadProc, this, win32::CREATE_SUSPENDED, nullptr);
    pump.workerResumed = false;
    // A block that waited for the worker (given while the connection was being made) goes at once.
    const bool waiting = !pump.bytSendQueue.empty() || pump.run.underWay;
    if (pump.lngThreadHandle == 0 && waiting)
        return RetryWorkerLaterLocked();
    if (pump.lngThreadHandle != 0 && waiting)
        return ResumeSendThreadLocked();
    return true;
}

bool clsWinSock::ResumeSendThreadLocked()
{
    // Workers take themselves off resumedWorkers when they let go of the component, so that
    // setting one going costs no look at the others. The room comes first: a worker set going
    // that the list could not hold would not be waited for by the release.
    if (!StepSucceeds([this] { m_send.resumedWorkers.reserve(m_send.resumedWorkers.size() + 1); }))
        return RetryWorkerLaterLocked();
    const win32::DWORD previous = win32::ResumeThread(m_send.lngThreadHandle);
    if (previous == static_cast<win32::DWORD>(-1))
        return RetryWorkerLaterLocked();
    m_send.workerResumed = true;
    if (previous == 1)
        m_send.resumedWorkers.push_back(m_send.lngThreadHandle);
    return true;
}

bool clsWinSock::RetryWorkerLaterLocked()
{
    // Out of threads or descriptors, the blocks would otherwise wait, unsent and unreported,
    // until some later SendData; the pump timer's tick tries again (and runs the pump itself if
    // it cannot either). Every path that fails to set a worker going comes here.
    m_send.workerRetry = true;
    if (m_send.lngTimerID == 0)
        return StartSendTimerLocked();
    return true;
}

clsWinSock::WorkerRetry clsWinSock::RetryStartingWorker()
{
    // Only the timer's tick on the window's thread; a worker runs the pump itself.
    if (win32::GetCurrentThreadHandle() != 0)
        return WorkerRetry::NotDue;
    std::lock_guard lock(m_mutex);
    if (m_send.workerless)
        return WorkerRetry::RunHere;
    if (!m_send.workerRetry)
        return WorkerRetry::NotDue;
    m_send.workerRetry = false;
    StopSendTimerLocked();
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        return WorkerRetry::Done;
    if (m_send.lngThreadHandle == 0)
        (void)StartSendThreadLocked();
    else if (!m_send.workerResumed && (m_send.run.underWay || !m_send.bytSendQueue.empty()))
        (void)ResumeSendThreadLocked();
    if (!m_send.workerRetry)
        return WorkerRetry::Done;
    // Still no thread to be had, and there may be none for a long while (a process may be
    // allowed no more threads at all): rather than wait, the runs go on here, on the window's
    // thread, as in timer mode, until the queue is done.
    m_send.workerRetry = false;
    m_send.workerless = true;
    return WorkerRetry::RunHere;
}

bool clsWinSock::StartSendTimerLocked()
{
    // A window timer without a window gets an identifier of its own and could not find this
    // object; without an owner the block waits in the queue instead.
    const win32::HWND owner = m_Owner.load();
    if (owner == 0)
        return true;
    // The timer's table may find no memory for it: then there is no pump timer.
    win32::UINT_PTR id = 0;
    const bool set = StepSucceeds([&] {
        id = mdlWinSock::StartSendTimer(owner, static_cast<win32::UINT_PTR>(runtime::ObjPtr(this)),
                                        mdlWinSock::kSendTimerPeriod);
    });
    m_send.lngTimerID = id;
    return set;
}

void clsWinSock::StopSendTimerLocked()
{
    if (m_send.lngTimerID == 0)
        return;
    mdlWinSock::StopSendTimer(m_Owner.load(), m_send.lngTimerID);
    m_send.lngTimerID = 0;
}

void clsWinSock::DropPausedRunLocked()
{
    if (m_send.holder == 0 && m_send.run.underWay) {
        m_send.run = SendRun();
        m_send.runUnsent = 0;
    }
}

void clsWinSock::StartPumpOnConnect()
{
    if (!TimerMode()) {
        if (!IsSendThreadAlive())
            StartSendThread();
        return;
    }
    // Blocks given while the connection was being made go now.
    // NOTE: should no timer be had for them, they go with the next block.
    std::lock_guard lock(m_mutex);
    if (!m_send.bytSendQueue.empty() && m_send.lngTimerID == 0 && m_send.holder == 0 && !m_send.run.underWay)
        (void)StartSendTimerLocked();
}

void clsWinSock::ContinueRunOnWritable()
{
    // A run that the full socket held up goes on as soon as there is room; a worker waits for
    // room itself.
    bool waiting = false;
    {
        std::lock_guard lock(m_mutex);
        if (!TimerMode() && !m_send.workerless)
            return;
        waiting = m_send.run.underWay && m_send.holder == 0;
    }
    if (waiting)
        (void)CallBackThreadProc();
}

void clsWinSock::ForgetSendsLocked()
{
    SendPump& pump = m_send;
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    // Room for the orphan first; without it the run's events are lost, and its worker, told
    // to stop below, finds nothing to raise.
    const bool roomForOrphan = StepSucceeds([&] { pump.orphans.reserve(pump.orphans.size() + 1); });
    if (pump.run.underWay && pump.run.begunByCaller && pump.workerResumed && roomForOrphan) {
        // SendData's own send may have put bytes out: the worker kept for the run still
        // raises their events, and nothing of it reaches the next connection.
        if (pump.holder != 0 && pump.holder == pump.run.sender)
            pump.holder = 0;
        pump.orphans.push_back(OrphanedRun { pump.lngThreadHandle, std::exchange(pump.run, SendRun()) });
    } else if (!TimerMode() && pump.lngThreadHandle != 0 && pump.lngThreadHandle != self) {
        // A suspended worker is cancelled; a running one stops at its next check. A worker that
        // calls this itself (from a handler of its own events) ends on its own, as it finds the
        // socket gone.
        if (IsStillActive(pump.lngThreadHandle))
            (void)win32::TerminateThread(pump.lngThreadHandle, 1);
        if (pump.workerResumed && pump.holderWorker == pump.lngThreadHandle)
            pump.holder = 0;  // the stopping worker no longer holds the pump
    }
    pump.lngThreadHandle = 0;
    pump.workerResumed = false;
    const bool retrying = std::exchange(pump.workerRetry, false);
    if (std::exchange(pump.workerless, false) || retrying)
        StopSendTimerLocked();
    // What was queued and not sent belonged to this connection; none of it may reach the next.
    pump.bytSendQueue.clear();
    pump.runUnsent = 0;
    DropPausedRunLocked();
    // The next connection sends again.
    ResetSendShutdownLocked();
}

void clsWinSock::StopPumpForRelease()
{
    std::vector<win32::HANDLE> workers;
    {
        std::lock_guard lock(m_mutex);
        // KillTimer also drops an expiry already queued, so the timer procedure cannot run again.
        StopSendTimerLocked();
        workers = std::move(m_send.resumedWorkers);
        m_send.resumedWorkers.clear();
        for (const win32::HANDLE suspended : { m_send.lngThreadHandle, std::exchange(m_send.standby, 0) })
            if (suspended != 0)
                workers.push_back(suspended);
        m_send.lngThreadHandle = 0;
        const win32::HANDLE self = win32::GetCurrentThreadHandle();
        // A suspended worker is cancelled before it runs; a running one stops at its next check.
        for (const win32::HANDLE worker : workers)
            if (worker != self)
                (void)win32::TerminateThread(worker, 1);
    }
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    const bool waits = std::ranges::any_of(workers, [self](win32::HANDLE worker) { return worker != self; });
    // A worker may be waiting for the window's thread to show its error box, and this may be
    // that thread: the box is given up (answered as dismissed), so that the worker ends and
    // neither waits for the other. A release on the worker itself waits for nobody and keeps
    // the box that its handler asked for.
    if (waits)
        m_shared->releasing.request_stop();
    for (const win32::HANDLE worker : workers)
        if (worker != self)
            (void)win32::WaitForSingleObject(worker, win32::INFINITE);
}

// ---- ShutdownSend ----------------------------------------------------------------------------
//
// An extension beyond the component's base interface, for programs that end their half of a
// conversation (a netcat-like client). The request lives with the send queue, under the same
// mutex: either the pump is still at work and finds the request when it ends with an empty
// queue, or it is idle and the call shuts the direction itself. From the request on, SendData
// refuses new blocks, so nothing given after it can slip out ahead of the end of stream.

void clsWinSock::ShutdownSend()
{
    int error = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
            return;
        m_send.shutdownAsked = true;
        // A run under way (or paused for FD_WRITE, or begun by SendData for the worker), or
        // blocks that wait for one: the pump shuts the direction once it has finished with them.
        if (m_send.holder != 0 || m_send.run.underWay || !m_send.bytSendQueue.empty())
            return;
        error = ShutdownSendIfDueLocked();
    }
    if (error != 0)
        RaiseSocketError(static_cast<std::int16_t>(error));
}

int clsWinSock::ShutdownSendIfDueLocked()
{
    if (!m_send.shutdownAsked || m_send.shutdownDone || !m_send.bytSendQueue.empty() || m_send.run.underWay)
        return 0;
    const winsock::SOCKET handle = m_SocketHandle.load();
    if (handle == winsock::INVALID_SOCKET)
        return 0;
    m_send.shutdownDone = true;
    if (winsock::shutdown(handle, winsock::SD_SEND) != winsock::SOCKET_ERROR)
        return 0;
    return winsock::WSAGetLastError();
}

void clsWinSock::ResetSendShutdownLocked() noexcept
{
    m_send.shutdownAsked = false;
    m_send.shutdownDone = false;
}
