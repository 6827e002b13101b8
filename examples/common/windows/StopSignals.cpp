// The stop signals on Windows: the console's control events (SetConsoleCtrlHandler), which the
// system delivers on a thread of its own. Ctrl+C and Ctrl+Break stand for SIGINT, the closing of
// the console window, a logoff and a shutdown for SIGTERM: the statuses are those of POSIX (0,
// or 130 and 143). The handler only notes the event and tells the window's thread, which ends
// its loop between two messages; for the close, logoff and shutdown events, after which the
// system ends the process as soon as the handler returns, the handler waits until the program
// has closed its connections (up to the system's own limit of some seconds).

#include "examples/common/StopSignals.h"

#include "examples/common/StandardError.h"
#include "platform/win32/MessageQueue.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace pondmark {

namespace example {

namespace {

// Not a descriptor: the stream number of the control events for StreamWatch.
constexpr int kStopStream = -100;
constexpr int kInterrupt = 2;   // SIGINT's number
constexpr int kTerminate = 15;  // SIGTERM's number
// What the system grants a handler of a close event before it ends the process anyway.
constexpr DWORD kMostReleaseWait = 4500;

struct ControlEvents {
    HANDLE stop { nullptr };      // set by the first event
    HANDLE released { nullptr };  // set once the program has closed its connections
    std::atomic<int> signal { 0 };
};

ControlEvents& TheEvents()
{
    // Never destroyed: the system's thread may run the handler while the process ends.
    static ControlEvents& events = *new ControlEvents;
    return events;
}

BOOL WINAPI OnControlEvent(DWORD type)
{
    auto& events = TheEvents();
    const bool closing = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    int expected = 0;
    (void)events.signal.compare_exchange_strong(expected, closing ? kTerminate : kInterrupt);
    (void)SetEvent(events.stop);
    StreamWatch::Notify(kStopStream, kStreamReadable);
    if (closing)
        (void)WaitForSingleObject(events.released, kMostReleaseWait);
    return TRUE;
}

}

void BlockStopSignals()
{
    // Taken from here on, as POSIX blocks the signals from here on: an event that comes before
    // the loop runs ends it as soon as it does.
    auto& events = TheEvents();
    if (events.stop == nullptr) {
        events.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        events.released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (events.stop == nullptr || events.released == nullptr)
            throw std::runtime_error("cannot watch the console's control events");
        StreamWatch::AddStream(kStopStream, [] { return TheEvents().signal.load() != 0 ? kStreamReadable : 0u; });
    }
    if (!SetConsoleCtrlHandler(&OnControlEvent, TRUE))
        throw std::runtime_error("cannot watch the console's control events");
}

StopSignals::StopSignals(win32::HWND window, StopStatus status)
    : m_status(status)
{
    BlockStopSignals();
    m_fd = static_cast<int>(reinterpret_cast<std::intptr_t>(TheEvents().stop));
    // The callback runs on the window's thread: it may end that loop itself.
    m_watch = StreamWatch::Create(window, kStopStream, kStreamReadable | kStreamOnce, [this](std::uint32_t) {
        m_stopped = true;
        win32::PostQuitMessage(StatusFor(TheEvents().signal.load()));
    });
    if (!m_watch)
        throw std::runtime_error("cannot watch the console's control events");
}

int StopSignals::StatusFor(int signal) const noexcept
{
    return m_status == StopStatus::FromSignal ? 128 + signal : 0;
}

int StopSignals::Finish(int status) const
{
    if (m_stopped || StandardError::Get().WaitUntilWritten(m_fd))
        return status;
    // A program whose stop is a success (status 0) keeps the status of how it ended, so that a
    // failure does not pass for one.
    if (m_status == StopStatus::Zero)
        return status;
    return StatusFor(TheEvents().signal.load());
}

StopSignals::~StopSignals()
{
    m_watch.reset();  // the callback never runs again once the watch has gone
    (void)SetEvent(TheEvents().released);
}

}

}  // namespace pondmark
