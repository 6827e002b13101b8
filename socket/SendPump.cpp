// The phases of the send pump and the arrows between them (SendPump_p.h), and what SendData,
// the connection and DisConnect ask of the pump.

#include "socket/SendPump_p.h"

#include "platform/win32/Thread.h"
#include "platform/win32/Timer.h"
#include "socket/NoBuffers_p.h"
#include "socket/clsWinSock.h"
#include "socket/mdlWinSock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pondmark::detail {

#ifndef NDEBUG
namespace {

[[nodiscard]] bool IsArrow(PumpPhase from, PumpPhase to) noexcept
{
    using enum PumpPhase;
    switch (from) {
    case Idle:
        return to == CallersSend || to == Queued || to == Scheduled || to == AwaitingWorker || to == Running;
    case Queued:
        return to == Scheduled || to == AwaitingWorker || to == Running || to == Idle;
    case Scheduled:
        return to == Running || to == Idle;
    case CallersSend:
        return to == HandedOver || to == Idle;
    case HandedOver:
        return to == Running || to == AwaitingWorker || to == Idle;
    case Running:
        return to == AwaitingWritable || to == Idle || to == Queued;
    case AwaitingWritable:
        return to == Running || to == Idle;
    case AwaitingWorker:
        return to == Scheduled || to == HandedOver || to == Running || to == Idle;
    }
    return false;
}

[[nodiscard]] const char* PhaseName(PumpPhase phase) noexcept
{
    switch (phase) {
    case PumpPhase::Idle: return "Idle";
    case PumpPhase::Queued: return "Queued";
    case PumpPhase::Scheduled: return "Scheduled";
    case PumpPhase::CallersSend: return "CallersSend";
    case PumpPhase::HandedOver: return "HandedOver";
    case PumpPhase::Running: return "Running";
    case PumpPhase::AwaitingWritable: return "AwaitingWritable";
    case PumpPhase::AwaitingWorker: return "AwaitingWorker";
    }
    return "?";
}

[[noreturn]] void PumpFault(const char* what, PumpPhase phase) noexcept
{
    std::fprintf(stderr, "send pump: %s (phase %s)\n", what, PhaseName(phase));
    std::abort();
}

}
#endif

// ---- Arrows --------------------------------------------------------------------------------

void SendPump::MoveTo(PumpPhase next)
{
#ifndef NDEBUG
    if (!IsArrow(m_phase, next))
        PumpFault(PhaseName(next), m_phase);
#endif
    m_phase = next;
    CheckInvariants();
}

void SendPump::CheckInvariants() const
{
#ifndef NDEBUG
    const auto expect = [this](bool holds, const char* what) {
        if (!holds)
            PumpFault(what, m_phase);
    };
    const bool holder = m_runner != 0;
    switch (m_phase) {
    case PumpPhase::Idle:
        expect(bytSendQueue.empty(), "blocks queued while idle");
        expect(!m_parked && !holder, "a run while idle");
        break;
    case PumpPhase::Queued:
        expect(!m_parked && !holder, "a run while blocks wait");
        break;
    case PumpPhase::Scheduled:
        expect(!m_parked && !holder, "a run while the pump is set going");
        expect(TimerMode() ? lngTimerID != 0 : lngThreadHandle != 0, "nothing set going");
        break;
    case PumpPhase::CallersSend:
        expect(holder && m_runnerWorker == 0 && !m_parked, "the caller's send without its caller");
        expect(lngThreadHandle != 0, "the caller's send without a worker kept for it");
        break;
    case PumpPhase::HandedOver:
        expect(!holder && m_parked && m_parked->begunByCaller, "a hand-over without the caller's run");
        expect(lngThreadHandle != 0, "a hand-over without its worker");
        break;
    case PumpPhase::Running:
        expect(holder && !m_parked, "a run without its runner");
        break;
    case PumpPhase::AwaitingWritable:
        expect(!holder && m_parked, "nothing waits for room");
        break;
    case PumpPhase::AwaitingWorker:
        expect(!holder, "a runner while no worker is to be had");
        expect(!m_parked || m_parked->begunByCaller, "a run that waits for a worker it never had");
        break;
    }
    expect(m_phase == PumpPhase::AwaitingWorker || !m_retryTimerSet, "the worker retry timer left set");
    for (const SendRun& orphan : m_orphans)
        expect(orphan.worker != 0, "an orphaned run without its worker");
#endif
}

winsock::SOCKET SendPump::BeginCallersSend(std::size_t size, win32::HANDLE& worker)
{
    // First, as the one step that may run short: nothing has changed if it does.
    m_resumedWorkers.push_back(lngThreadHandle);
    worker = lngThreadHandle;
    // The pump is this thread's while its send is under way, and the worker is kept for this
    // run: no other SendData sets it going before it has the run.
    m_runner = win32::GetCurrentThreadId();
    m_runnerWorker = 0;
    m_runUnsent = size;
    MoveTo(PumpPhase::CallersSend);
    return m_component.m_SocketHandle.load();
}

win32::HANDLE SendPump::HandOver(SendRun run)
{
    const win32::DWORD self = win32::GetCurrentThreadId();
    if (m_phase == PumpPhase::CallersSend && m_runner == self) {
        run.connection = m_connection;
        m_runUnsent = run.Unsent();
        m_runner = 0;  // the worker takes the pump over
        m_parked = std::move(run);
        MoveTo(PumpPhase::HandedOver);
        return lngThreadHandle;
    }
    // DisConnect forgot the connection meanwhile: the run is the orphan left for it.
    for (SendRun& orphan : m_orphans) {
        if (orphan.sender == self) {
            const win32::HANDLE worker = orphan.worker;
            orphan = std::move(run);
            orphan.worker = worker;
            orphan.sender = 0;
            return worker;
        }
    }
    // Let go of altogether (the release, which stops the worker; or no room for the orphan, and
    // the worker went with the connection).
    std::erase(m_resumedWorkers, run.worker);
    return 0;
}

bool SendPump::OrphanRun()
{
    // SendData's own send may have put bytes out: the worker kept for the run still raises
    // their events, and nothing of it reaches the next connection. The room comes first;
    // without it the run's events are lost, and its worker is stopped with the connection.
    const bool room = StepSucceeds([this] { m_orphans.reserve(m_orphans.size() + 1); });
    if (room) {
        SendRun orphan = m_parked ? std::move(*m_parked) : SendRun {};
        orphan.worker = lngThreadHandle;
        // Still sending: the caller fills the orphan in once its send returns.
        if (m_phase == PumpPhase::CallersSend)
            orphan.sender = m_runner;
        m_orphans.push_back(std::move(orphan));
    }
    m_parked.reset();
    m_runner = 0;
    MoveTo(PumpPhase::Idle);
    return room;
}

void SendPump::Hold()
{
    if (m_phase != PumpPhase::Queued)
        MoveTo(PumpPhase::Queued);
}

bool SendPump::Schedule()
{
    if (TimerMode()) {
        // A timer already set is not restarted, so that a steady stream of blocks cannot hold
        // the pump off; one left from an earlier connection serves as well.
        if (lngTimerID == 0 && !StartSendTimer())
            return false;
        // No window to set it on (no owner, or the window has gone): the block waits.
        if (lngTimerID == 0) {
            Hold();
            return true;
        }
        MoveTo(PumpPhase::Scheduled);
        return true;
    }
    if (!WakeWorker())
        return AwaitWorker();
    MoveTo(PumpPhase::Scheduled);
    return true;
}

bool SendPump::AwaitWorker()
{
    // Out of threads or descriptors, what waits would otherwise stay unsent and unreported
    // until some later SendData: the retry timer's tick tries again, and runs the pump itself if
    // it cannot either. Every path that fails to set a worker going comes here.
    const bool timed = StartRetryTimer();
    // No timer either (no memory for it): a block is refused and given back, while a run that
    // has been handed over cannot be; it waits for the next block's wake.
    if (!timed && m_phase != PumpPhase::HandedOver)
        return false;
    MoveTo(PumpPhase::AwaitingWorker);
    return timed;
}

void SendPump::ResumeWithWorker()
{
    StopRetryTimer();
    MoveTo(m_parked ? PumpPhase::HandedOver : PumpPhase::Scheduled);
}

void SendPump::RunWithoutWorker(SendRun& run, bool& inHand)
{
    StopRetryTimer();
    m_runner = win32::GetCurrentThreadId();
    m_runnerWorker = 0;
    if (m_parked) {
        run = std::move(*m_parked);
        m_parked.reset();
        inHand = true;
    }
    MoveTo(PumpPhase::Running);
}

SendPump::Taken SendPump::TakePump(SendRun& run, bool& inHand, Driver& driver)
{
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    if (self != 0) {
        const auto orphan = std::ranges::find(m_orphans, self, &SendRun::worker);
        if (orphan != m_orphans.end()) {
            run = std::move(*orphan);
            m_orphans.erase(orphan);
            return Taken::Orphan;
        }
    }
    // The connection's worker takes what it was woken for. Any other thread takes only a pump
    // that is nobody's: in timer mode the pump's; in thread mode one with nothing to send, or a
    // run that waits for room on the window's thread for want of a worker. A worker of the
    // layer that is not the connection's (one that DisConnect stopped) takes nothing.
    bool mine = false;
    const bool asWorker = self != 0 && self == lngThreadHandle;
    if (asWorker) {
        mine = m_phase == PumpPhase::Scheduled || m_phase == PumpPhase::HandedOver;
    } else if (self == 0 && TimerMode()) {
        mine = m_phase == PumpPhase::Idle || m_phase == PumpPhase::Queued || m_phase == PumpPhase::Scheduled ||
               m_phase == PumpPhase::AwaitingWritable;
    } else if (self == 0) {
        mine = m_phase == PumpPhase::Idle || m_phase == PumpPhase::AwaitingWritable;
    }
    if (!mine)
        return Taken::Nothing;
    driver = asWorker ? Driver::Worker : Driver::Window;
    m_runner = win32::GetCurrentThreadId();
    m_runnerWorker = asWorker ? self : 0;
    if (m_parked) {
        run = std::move(*m_parked);
        m_parked.reset();
        inHand = true;
    }
    MoveTo(PumpPhase::Running);
    return Taken::Pump;
}

void SendPump::AwaitWritable(SendRun& run)
{
    // FD_WRITE goes on with this run; the timer has nothing to do meanwhile.
    m_runner = 0;
    m_runnerWorker = 0;
    m_parked = std::move(run);
    StopSendTimer();
    MoveTo(PumpPhase::AwaitingWritable);
}

void SendPump::Finish()
{
    m_runner = 0;
    m_runnerWorker = 0;
    // Also outside timer mode: a timer left from a connection of timer mode (DisConnect does not
    // stop it) would otherwise go on waking the window for nothing.
    StopSendTimer();
    MoveTo(bytSendQueue.empty() ? PumpPhase::Idle : PumpPhase::Queued);
    if (TimerMode())
        return;
    // The next worker stands by, suspended, while the connection lasts; a run on the window's
    // thread for want of a worker ends with the queue, and the next block tries a worker again.
    // NOTE: should no worker be had now, the next block tries again (and the retry timer after).
    if (m_component.m_SocketHandle.load() != winsock::INVALID_SOCKET && !win32::ThreadStopRequested())
        (void)StartSendThread();
}

void SendPump::StopRunner()
{
    // The runner, told to stop, no longer holds the pump; it ends at its next look.
    m_runner = 0;
    m_runnerWorker = 0;
    MoveTo(PumpPhase::Idle);
}

void SendPump::DropPending()
{
    if (m_phase == PumpPhase::AwaitingWorker)
        StopRetryTimer();
    m_parked.reset();
    MoveTo(PumpPhase::Idle);
}

// ---- What the component asks ---------------------------------------------------------------

void SendPump::Send(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>* owned)
{
    // What the caller's own send does not take becomes the worker's. Its room is made before
    // the send: once bytes of the block have gone out, the rest must not be lost for want of
    // memory. Only capacity, untouched until the rest is copied in.
    std::vector<std::uint8_t> rest;
    winsock::SOCKET socket = winsock::INVALID_SOCKET;
    win32::HANDLE worker = 0;
    bool refused = false;
    {
        std::lock_guard lock(m_mutex);
        // The Connect event comes before a new connection's worker is made; a block given from
        // its handler would wait for the worker to be made and woken, a thread's wake on the way
        // of the connection's first bytes. Made now, it is the worker the connection gets anyway.
        if (!m_shutdownAsked && m_phase == PumpPhase::Idle && !TimerMode() && lngThreadHandle == 0 &&
            ConnectedForWorker())
            (void)StartSendThread();
        if (m_shutdownAsked) {
            // Refused, below, once the mutex is let go.
        } else if (!bytes.empty() && CanSendOnCallersThread()) {
            refused = !StepSucceeds([&] {
                if (owned == nullptr)
                    rest.reserve(bytes.size());
                socket = BeginCallersSend(bytes.size(), worker);
            });
        } else {
            refused = !QueueBlock(bytes, owned);
            if (!refused)
                return;
        }
    }
    if (refused) {
        m_component.ReportRefusedBlock(static_cast<std::int16_t>(winsock::WSAENOBUFS));
        return;
    }
    if (socket == winsock::INVALID_SOCKET) {
        m_component.ReportSendShutDown();
        return;
    }
    SendOnCallersThread(socket, worker, bytes, owned, std::move(rest));
}

bool SendPump::CanSendOnCallersThread() const
{
    // Only an idle pump of thread mode, with its worker standing by: anything queued or under
    // way must go first, and the worker must be there to raise the run's events.
    return !TimerMode() && m_phase == PumpPhase::Idle && lngThreadHandle != 0 &&
           m_component.m_SocketHandle.load() != winsock::INVALID_SOCKET && !Connecting();
}

bool SendPump::QueueBlock(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>* owned)
{
    // Appended, not replaced: a block given while a run is under way, or before the connection
    // can take it, is sent after what was given before it.
    auto& queue = bytSendQueue;
    const std::size_t before = queue.size();
    const bool swapped = owned != nullptr && queue.empty();
    if (swapped)
        queue.swap(*owned);  // the queue's old buffer goes with the caller's variant
    else if (!StepSucceeds([&] { queue.insert(queue.end(), bytes.begin(), bytes.end()); }))
        return false;  // nothing was appended
    if (StartPump())
        return true;
    // No pump to send it (no timer to be had): the block goes back, untouched.
    if (swapped)
        queue.swap(*owned);
    else
        queue.resize(before);
    return false;
}

bool SendPump::StartPump()
{
    switch (m_phase) {
    case PumpPhase::Idle:
    case PumpPhase::Queued:
        break;
    case PumpPhase::AwaitingWorker:
        // The worker that could not be set going may be now.
        if (lngThreadHandle != 0 && WakeWorker())
            ResumeWithWorker();
        return true;
    default:
        // Set going already, or under way: the block waits for the run in hand to end.
        return true;
    }
    if (TimerMode()) {
        // While the connection is being made, its completion sets the pump going.
        if (Connecting()) {
            Hold();
            return true;
        }
        return Schedule();
    }
    if (lngThreadHandle == 0) {
        // Only once connected: a worker set going earlier would send before the connection.
        if (!ConnectedForWorker()) {
            Hold();
            return true;
        }
        // No worker came when the last one ended (out of threads or descriptors): without one
        // made now, the block would wait unsent for good.
        if (!StartSendThread())
            return AwaitWorker();
    }
    return Schedule();
}

void SendPump::OnConnected()
{
    std::lock_guard lock(m_mutex);
    if (TimerMode()) {
        // Blocks given while the connection was being made go now.
        // NOTE: should no timer be had for them, they go with the next block.
        if (m_phase == PumpPhase::Queued && !bytSendQueue.empty())
            (void)Schedule();
        return;
    }
    // A worker made for a block given from the Connect handler serves already, and so does one
    // that a run of the last connection made to stand by after it.
    const bool made = StartSendThread();
    if (m_phase != PumpPhase::Queued)
        return;
    // A block that waited for the worker (given while the connection was being made) goes at once.
    if (made)
        (void)Schedule();
    else
        (void)AwaitWorker();
}

void SendPump::OnNewConnection() noexcept
{
    std::lock_guard lock(m_mutex);
    m_shutdownAsked = false;
    m_shutdownDone = false;
}

void SendPump::ForgetConnection()
{
    std::lock_guard lock(m_mutex);
    const win32::HANDLE self = win32::GetCurrentThreadHandle();
    // What was queued and not sent belonged to this connection; none of it may reach the next.
    bytSendQueue.clear();
    m_runUnsent = 0;
    ++m_connection;
    bool workerKept = false;
    switch (m_phase) {
    case PumpPhase::Idle:
        break;
    case PumpPhase::CallersSend:
    case PumpPhase::HandedOver:
        workerKept = OrphanRun();
        break;
    case PumpPhase::Running:
        // A worker that calls this itself (from a handler of its own events), and the window's
        // thread, go on and find the socket gone.
        if (m_runnerWorker != 0 && m_runnerWorker == lngThreadHandle && m_runnerWorker != self)
            StopRunner();
        break;
    case PumpPhase::Queued:
    case PumpPhase::Scheduled:
    case PumpPhase::AwaitingWritable:
    case PumpPhase::AwaitingWorker:
        DropPending();
        break;
    }
    // The connection's worker goes with it: a suspended one is cancelled, a running one stops at
    // its next check. One that calls this itself ends on its own, as it finds the socket gone.
    if (!workerKept && lngThreadHandle != 0 && lngThreadHandle != self && WorkerAlive())
        (void)win32::TerminateThread(lngThreadHandle, 1);
    lngThreadHandle = 0;
    // The next connection sends again.
    m_shutdownAsked = false;
    m_shutdownDone = false;
}

std::int64_t SendPump::BytesQueued() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::int64_t>(bytSendQueue.size() + m_runUnsent);
}

// ---- ShutdownSend --------------------------------------------------------------------------
//
// The request lives with the send queue, under the same mutex: either the pump is still at
// work and finds the request when it ends with an empty queue, or it is idle and the call shuts
// the direction itself. From the request on, SendData refuses new blocks, so nothing given after
// it can slip out ahead of the end of stream.

void SendPump::ShutdownSend()
{
    int error = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_component.m_SocketHandle.load() == winsock::INVALID_SOCKET)
            return;
        m_shutdownAsked = true;
        // A run under way (or waiting for room, or begun by SendData for the worker), or blocks
        // that wait for one: the pump shuts the direction once it has finished with them.
        if (m_phase != PumpPhase::Idle)
            return;
        error = ShutdownSendIfDue();
    }
    if (error != 0)
        m_component.RaiseSocketError(static_cast<std::int16_t>(error));
}

int SendPump::ShutdownSendIfDue()
{
    if (!m_shutdownAsked || m_shutdownDone || !bytSendQueue.empty() || m_parked)
        return 0;
    const winsock::SOCKET handle = m_component.m_SocketHandle.load();
    if (handle == winsock::INVALID_SOCKET)
        return 0;
    m_shutdownDone = true;
    if (winsock::shutdown(handle, winsock::SD_SEND) != winsock::SOCKET_ERROR)
        return 0;
    return winsock::WSAGetLastError();
}

// ---- The component's state, as the pump reads it --------------------------------------------

bool SendPump::IsRunner() const noexcept
{
    return m_phase == PumpPhase::Running && m_runner == win32::GetCurrentThreadId();
}

bool SendPump::Connecting() const noexcept
{
    const std::int32_t state = m_component.m_State.load();
    return state == wskResolvingHost || state == wskConnecting;
}

bool SendPump::ConnectedForWorker() const noexcept
{
    return m_component.m_SocketHandle.load() != winsock::INVALID_SOCKET && m_component.m_State.load() == wskConnected;
}

bool SendPump::TimerMode() const noexcept
{
    return m_component.TimerMode();
}

bool SendPump::StartSendTimer()
{
    // A window timer without a window gets an identifier of its own and could not find this
    // object; without an owner the block waits in the queue instead.
    const win32::HWND owner = m_component.m_Owner.load();
    if (owner == 0)
        return true;
    // The timer's table may find no memory for it: then there is no pump timer.
    win32::UINT_PTR id = 0;
    const bool set = StepSucceeds([&] {
        id = mdlWinSock::StartSendTimer(owner, static_cast<win32::UINT_PTR>(runtime::ObjPtr(&m_component.q)),
                                        mdlWinSock::kSendTimerPeriod);
    });
    lngTimerID = id;
    return set;
}

void SendPump::StopSendTimer()
{
    if (lngTimerID == 0)
        return;
    mdlWinSock::StopSendTimer(m_component.m_Owner.load(), lngTimerID);
    lngTimerID = 0;
}

}  // namespace pondmark::detail
