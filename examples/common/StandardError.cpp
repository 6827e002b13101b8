#include "examples/common/StandardError.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace pondmark {

namespace example {

namespace {

[[nodiscard]] std::string DroppedLine(std::string_view program, std::uint64_t dropped)
{
    return std::string(program) + ": " + std::to_string(dropped)
        + (dropped == 1 ? " more error line dropped\n" : " more error lines dropped\n");
}

[[nodiscard]] std::uint64_t LineCount(std::string_view lines) noexcept
{
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n')));
}

// One report of room disarms the watch until ArmLocked asks again.
constexpr std::uint32_t kRoomEvents = kStreamWritable | kStreamOnce;

}

StandardError& StandardError::Get()
{
    static StandardError instance;
    return instance;
}

StandardError::StandardError()
    : m_writer(2)
{
}

void StandardError::ProgramName(std::string_view name)
{
    const std::lock_guard lock(m_mutex);
    m_program = name;
}

void StandardError::Write(std::string_view lines) noexcept
{
    const std::lock_guard lock(m_mutex);
    FlushLocked();
    if (m_failed || lines.empty())
        return;
    const bool behindOthers = m_waitingFrom < m_waiting.size() || m_dropped > 0;
    if (!behindOthers) {
        while (!lines.empty()) {
            const ssize_t written = m_writer.WriteSome(lines.data(), lines.size());
            if (written < 0 && errno == EAGAIN)
                break;
            if (written <= 0) {
                m_failed = true;
                return;
            }
            lines.remove_prefix(static_cast<std::size_t>(written));
        }
        if (lines.empty())
            return;
    }
    // What was not taken waits, also the rest of a line written in part, which must go. Once
    // one line is dropped, the later ones are too until the count has been queued, so that the
    // count stands where the lines are missing.
    const bool fits = !behindOthers || (m_dropped == 0 && m_waiting.size() - m_waitingFrom + lines.size() <= kMostWaiting);
    try {
        if (fits)
            m_waiting.append(lines);
    } catch (const std::bad_alloc&) {
        // The lines that waited go with this one, and are counted with it; the rest of a line
        // written in part counts as one.
        if (const auto waited = std::string_view(m_waiting).substr(m_waitingFrom); !waited.empty())
            m_dropped += LineCount(waited);
        m_dropped += LineCount(lines);
        m_waiting.clear();
        m_waitingFrom = 0;
    }
    if (!fits)
        m_dropped += LineCount(lines);
    ArmLocked();
}

void StandardError::FlushLocked()
{
    while (!m_failed) {
        while (m_waitingFrom < m_waiting.size()) {
            const ssize_t written = m_writer.WriteSome(m_waiting.data() + m_waitingFrom, m_waiting.size() - m_waitingFrom);
            if (written < 0 && errno == EAGAIN)
                return;
            if (written <= 0) {
                m_failed = true;
                break;
            }
            m_waitingFrom += static_cast<std::size_t>(written);
        }
        m_waiting.clear();
        m_waitingFrom = 0;
        if (m_failed || m_dropped == 0)
            return;
        try {
            m_waiting = DroppedLine(m_program, m_dropped);
        } catch (const std::bad_alloc&) {
            return;  // the count is told later
        }
        m_dropped = 0;
    }
    m_waiting.clear();
    m_waitingFrom = 0;
    m_dropped = 0;
}

void StandardError::ArmLocked()
{
    if (m_watch && !m_failed && (m_waitingFrom < m_waiting.size() || m_dropped > 0))
        m_watch->SetEvents(kRoomEvents);
}

void StandardError::OnRoom()
{
    const std::lock_guard lock(m_mutex);
    FlushLocked();
    ArmLocked();
}

bool StandardError::WaitUntilWritten(int stopFd)
{
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            FlushLocked();
            if (m_failed || (m_waitingFrom == m_waiting.size() && m_dropped == 0 && m_writer.Drained()))
                return true;
        }
        switch (WaitForRoomOrStop(m_writer, stopFd)) {
        case WaitOutcome::Room:
            break;
        case WaitOutcome::Stop:
            return false;
        case WaitOutcome::Failed:
            return true;  // nothing to wait with: what waits is lost
        }
    }
}

StandardError::Watch::Watch(win32::HWND window)
{
    StandardError& error = Get();
    const std::lock_guard lock(error.m_mutex);
    if (!error.m_writer.Watchable() || error.m_watch)
        return;
    // The callback runs on the window's thread, from inside its message loop; the watch goes
    // (on this thread) before this object does.
    error.m_watch = StreamWatch::Create(window, error.m_writer.Fd(), kRoomEvents, [&error](std::uint32_t) {
        error.OnRoom();
    });
    if (!error.m_watch) {
        error.m_writer.Unwatchable();
        return;
    }
    error.m_watch->SetEvents(0);
    error.ArmLocked();
}

StandardError::Watch::~Watch()
{
    StandardError& error = Get();
    std::unique_ptr<StreamWatch> watch;
    {
        const std::lock_guard lock(error.m_mutex);
        watch = std::move(error.m_watch);
    }
    // Destroyed outside the lock, which its callback takes.
    watch.reset();
}

}

}  // namespace pondmark
