#pragma once

// The send pump of clsWinSock: one phase, guarded by the pump's mutex, and one function for
// each arrow between the phases, which alone moves it (MoveTo).
//
//                BeginCallersSend                HandOver
//        +-------------------------> CallersSend ---------> HandedOver
//        |                                                   |      ^
//        |                                       AwaitWorker |      | ResumeWithWorker
//        |          Hold               Schedule              v      |
//      Idle ---------------> Queued -------------> Scheduled <---- AwaitingWorker
//        |  \                  |                      |   ResumeWithWorker  |
//        |   +-- Schedule -----|--------------------->+                     |
//        |   +-- AwaitWorker --|---------------------------------------------+ (also from Queued)
//        |                     |                      |                     |
//        | TakePump            | TakePump    TakePump |    RunWithoutWorker |
//        v                     v                      v                     v
//      +---------------------------------------------------------------------+
//      |                               Running                               | <-- TakePump from
//      +---------------------------------------------------------------------+     HandedOver
//        | Finish (to Idle,          | StopRunner         |           ^            (its worker)
//        v  or to Queued)            v (to Idle)          | AwaitWritable
//      Idle                        Idle                   v           | TakePump (FD_WRITE)
//                                                  AwaitingWritable
//
//      OrphanRun:   CallersSend, HandedOver -> Idle
//      DropPending: Queued, Scheduled, AwaitingWritable, AwaitingWorker -> Idle
//
//   Idle              nothing queued and no run. Thread mode: the connection's worker stands
//                     by, suspended (or there is none yet).
//   Queued            blocks wait and nothing is set going to send them: the connection is
//                     still being made, the owner window is not set, or no timer could be had.
//   Scheduled         blocks wait and the pump is set going: its timer is set (timer mode) or
//                     its worker woken (thread mode).
//   CallersSend       thread mode: SendData makes the run's first send on its own thread; the
//                     standing-by worker is kept for the run.
//   HandedOver        thread mode: that send is done, and the run, with the events it owes,
//                     waits for the worker that SendData woke.
//   Running           one thread holds the pump (the runner) and sends: a worker, or the owner
//                     window's thread (timer mode, or thread mode without a worker).
//   AwaitingWritable  a run on the owner window's thread found the socket full; it waits for
//                     FD_WRITE without holding the thread.
//   AwaitingWorker    thread mode: no worker could be set going; what waits is tried again on
//                     the worker retry timer, and run on the window's thread if that fails too.
//
// DisConnect (ForgetConnection) leaves every phase for Idle, by OrphanRun, StopRunner or
// DropPending, except a Running whose runner is not told to stop (the runner itself, or the
// window's thread in timer mode): that runner goes on, finds the socket gone, and finishes.
//
// A run (SendRun) is one object, handed whole from thread to thread: the caller keeps it during
// its own send, the pump holds it while it waits (parked, in HandedOver, AwaitingWritable and
// AwaitingWorker), the runner while it sends. A run that SendData began whose connection
// DisConnect forgot before its worker took it is an orphan: it goes to that worker, which
// raises the events it owes and nothing else.
//
// Lock order: the pump's mutex before the receive buffer's; never held while an event is raised
// or a listener called. Debug builds check the invariants of the phase on every transition.

#include "platform/win32/Win32Types.h"
#include "platform/winsock/Winsock.h"
#include "socket/clsWinSock.h"
#include "socket/clsWinSock_p.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace pondmark::detail {

// One run of the pump: its block, how far it has gone, and what it owes.
struct SendRun {
    std::vector<std::uint8_t> work;  // what the run has to send, from `sent` on
    std::size_t sent { 0 };          // bytes of work already sent
    std::size_t total { 0 };         // the run's whole block, as SendProgress tells it
    winsock::SOCKET socket { winsock::INVALID_SOCKET };
    // The connection it sends for (SendPump::m_connection when it began).
    std::uint64_t connection { 0 };
    // Begun by SendData's own send (thread mode). Bytes of it may have gone out, so it ends
    // with SendComplete even when DisConnect stops its worker.
    bool begunByCaller { false };
    // The events that SendData's send left to the worker: the SendProgress of what it took, or
    // the report of its failure.
    bool progressOwed { false };
    int failureOwed { 0 };
    // The worker kept for a run that SendData began (an orphan's raises its events), and, while
    // SendData's send is still under way for an orphan, that caller's thread, which fills it in.
    win32::HANDLE worker { 0 };
    win32::DWORD sender { 0 };

    [[nodiscard]] std::size_t Unsent() const noexcept { return work.size() - sent; }
};

enum class PumpPhase : std::uint8_t {
    Idle,
    Queued,
    Scheduled,
    CallersSend,
    HandedOver,
    Running,
    AwaitingWritable,
    AwaitingWorker,
};

class SendPump {
public:
    explicit SendPump(clsWinSockPrivate& component) noexcept : m_component(component) { }
    SendPump(const SendPump&) = delete;
    SendPump& operator=(const SendPump&) = delete;

    // The component's calls; each takes the pump's mutex itself.

    // SendData's block, for a connection that has a socket. `owned`, when not null, is the
    // caller's vector that holds `bytes`, to be taken over instead of copied.
    void Send(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>* owned);
    // CallBackThreadProc: a run (and the runs that follow) on the calling thread, when the pump
    // is this thread's to take.
    void Run();
    // FD_WRITE: a run that waits for room goes on.
    void ContinueOnWritable();
    // The connection is made (FD_CONNECT without an error, Accept): the pump may send.
    void OnConnected();
    // A new connection begins (Connect, Accept): ShutdownSend's request was the old one's.
    void OnNewConnection() noexcept;
    // DisConnect and the other closes: nothing queued for the connection goes to the next.
    void ForgetConnection();
    // The component's release: stops the timers and the workers, and waits for running ones.
    void StopForRelease();
    void ShutdownSend();
    [[nodiscard]] std::int64_t BytesQueued() const;

    // The worker retry timer's tick for `component` (thread mode), on the window's thread.
    static void RetryWorkerOf(clsWinSock& component);

private:
    using Shared = clsWinSockPrivate::Shared;
    // How a run waits when the socket is full: on the window's thread it lets go and waits for
    // FD_WRITE; a worker blocks until there is room.
    enum class Driver { Window, Worker };
    // How a run's sending ended, and what follows it.
    enum class RunOutcome { Sending, Finished, Failed, SocketGone, WaitForWrite, Stopped, Released };
    enum class AfterRun { NextRun, Complete, CompleteAndLeave, Leave };
    enum class Taken { Nothing, Pump, Orphan };

    // ---- Arrows (SendPump.cpp), with the mutex held. Each moves the phase through MoveTo. ----
    // `worker` receives the standing-by worker, kept for the run.
    [[nodiscard]] winsock::SOCKET BeginCallersSend(std::size_t size, win32::HANDLE& worker);
    // The caller's run after its send: to the worker kept for it, or to the orphan left for it.
    // Returns the worker to set going (0: none, the run was let go of).
    [[nodiscard]] win32::HANDLE HandOver(SendRun run);
    // False when there was no room for the orphan: its worker goes with the connection.
    [[nodiscard]] bool OrphanRun();
    void Hold();
    // False when what waits has no way to go on (not even a timer could be had).
    [[nodiscard]] bool Schedule();
    [[nodiscard]] bool AwaitWorker();
    void ResumeWithWorker();
    void RunWithoutWorker(SendRun& run, bool& inHand);
    [[nodiscard]] Taken TakePump(SendRun& run, bool& inHand, Driver& driver);
    void AwaitWritable(SendRun& run);
    void Finish();
    void StopRunner();
    void DropPending();
    void MoveTo(PumpPhase next);
    void CheckInvariants() const;

    // ---- Around the arrows (SendPump.cpp), with the mutex held -------------------------------
    [[nodiscard]] bool CanSendOnCallersThread() const;
    // Appends the block to the queue and sets the pump going; false, and the queue and
    // `owned` as they were, when there was no memory for it (or no timer to be had).
    [[nodiscard]] bool QueueBlock(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>* owned);
    // After SendData queued a block: sets the pump going if it is not.
    [[nodiscard]] bool StartPump();
    [[nodiscard]] bool IsRunner() const noexcept;
    [[nodiscard]] bool Connecting() const noexcept;
    // Established, as thread mode's worker needs it before it is set going.
    [[nodiscard]] bool ConnectedForWorker() const noexcept;
    [[nodiscard]] bool TimerMode() const noexcept;
    [[nodiscard]] bool StartSendTimer();
    void StopSendTimer();
    // Shuts the sending direction once, if it was asked for and nothing is queued or under way.
    // Returns the failure's code (0: none), to be reported once the mutex is let go.
    [[nodiscard]] int ShutdownSendIfDue();

    // ---- A run (SendRun.cpp) ------------------------------------------------------------------
    // `rest` has the capacity for what the send does not take (unless `owned` is given).
    void SendOnCallersThread(winsock::SOCKET socket, win32::HANDLE worker, std::span<const std::uint8_t> bytes,
                             std::vector<std::uint8_t>* owned, std::vector<std::uint8_t> rest);
    void WakeForHandOver(win32::HANDLE worker);
    void RunLoop(SendRun run, bool inHand, Driver driver, Shared& shared);
    [[nodiscard]] bool TakeNextRun(SendRun& run, bool inHand, int& shutdownError);
    void TakeQueue(SendRun& run);
    [[nodiscard]] RunOutcome RaiseOwedEvents(SendRun& run, Shared& shared);
    // Sends the run's block; raises SendProgress after every send.
    [[nodiscard]] RunOutcome SendRunBytes(SendRun& run, Driver driver, Shared& shared);
    [[nodiscard]] RunOutcome SendFailed(const SendRun& run, Driver driver, int error, Shared& shared);
    [[nodiscard]] AfterRun EndRun(SendRun& run, RunOutcome outcome, Driver driver);
    void NoteRunUnsent(std::uint64_t unsent);
    void RaiseOrphanedRun(const SendRun& run, Shared& shared);
    void LetGoAfterFailure(win32::DWORD self) noexcept;

    // ---- Workers and the retry timer (SendWorkers.cpp), with the mutex held --------------------
    [[nodiscard]] static bool IsStillActive(win32::HANDLE thread) noexcept;
    [[nodiscard]] win32::HANDLE CreateWorker() noexcept;
    [[nodiscard]] bool WorkerAlive() const noexcept;
    // Makes the connection's worker stand by, suspended, unless a live one does; false when
    // there is none (no thread, descriptor or memory to be had).
    bool StartSendThread();
    // Sets the standing-by worker going; false when it could not be.
    [[nodiscard]] bool WakeWorker();
    // Keeps a worker made ahead for the next StartSendThread; returns the one not needed.
    [[nodiscard]] win32::HANDLE KeepSpare(win32::HANDLE spare) noexcept;
    void LetGoOfWorker(win32::HANDLE worker);
    void RetryWorker();
    [[nodiscard]] bool StartRetryTimer();
    void StopRetryTimer();

    clsWinSockPrivate& m_component;
    mutable std::mutex m_mutex;

    // Everything below is guarded by m_mutex.
    PumpPhase m_phase { PumpPhase::Idle };
    std::vector<std::uint8_t> bytSendQueue;  // given to SendData and not taken by a run yet
    // HandedOver, AwaitingWritable, AwaitingWorker: the run that waits (AwaitingWorker: perhaps
    // none, only blocks).
    std::optional<SendRun> m_parked;
    std::vector<SendRun> m_orphans;
    // CallersSend and Running: the thread that holds the pump, and its worker handle (0 when it
    // is not a worker).
    win32::DWORD m_runner { 0 };
    win32::HANDLE m_runnerWorker { 0 };
    // Thread mode: the connection's worker, standing by or at work (0: none), and one made
    // ahead by a worker for the next, outside the mutex.
    win32::HANDLE lngThreadHandle { 0 };
    win32::HANDLE m_spare { 0 };
    // Workers set going that have not let go of the component yet; the release waits for them.
    std::vector<win32::HANDLE> m_resumedWorkers;
    win32::UINT_PTR lngTimerID { 0 };  // the pump timer; 0 while it is not set
    bool m_retryTimerSet { false };
    // What the run under way has still to send; written only by the thread holding the pump
    // (or beginning a run), and 0 between runs.
    std::uint64_t m_runUnsent { 0 };
    // Counts the connections DisConnect has forgotten: blocks queued since a run began are the
    // next connection's when it has changed.
    std::uint64_t m_connection { 0 };
    // ShutdownSend on this connection: asked for (SendData refuses blocks from then on), and
    // done. Cleared with the connection.
    bool m_shutdownAsked { false };
    bool m_shutdownDone { false };
};

}  // namespace pondmark::detail
