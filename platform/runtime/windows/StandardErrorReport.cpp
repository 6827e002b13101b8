// The default error report on Windows: one line on standard error that never holds the
// reporting thread.
//
// What Windows can tell of a stream decides how the line goes:
// - a file on a disk takes a write at once, whoever reads it: written on the reporting thread,
//   so the line is there when Report returns (a program that reports and then ends keeps it);
// - a console can hold a writer for as long as the user likes (a selection in it, or a paused
//   scroll, stops every write until it ends), and a pipe holds its writer while it is full;
//   neither says beforehand whether a write would wait. The room that the system counts for a
//   pipe (NtQueryInformationFile's WriteQuotaAvailable) also drops by the size of a read that
//   waits at the other end, so that a pipe whose reader is waiting looks full, and Wine counts
//   none at all; PeekNamedPipe tells the reader's side only. So such lines are handed to the
//   report's own writer thread, through a fixed queue: the reporting thread only copies the
//   line in, and a line that finds the queue full (its stream stalled) is lost.
// The writer writes each line with one WriteFile, so lines of several threads never mix, to a
// duplicate of the stream's handle made as the line is queued: a stream that the caller closes
// meanwhile is never confused with a new one that got its handle's value.

#include "platform/runtime/ErrorReport.h"

#include "platform/runtime/ReportLine_p.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pondmark {

namespace runtime {

namespace {

void WriteWhole(HANDLE stream, std::string_view line) noexcept
{
    DWORD written = 0;
    (void)WriteFile(stream, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Writes to files on a disk are made one at a time: two at once through one handle could take
// the same position.
SRWLOCK g_fileWrites = SRWLOCK_INIT;

// The writer thread and its queue, started by the first line queued. The thread may be held in
// a write to a stalled stream when the process ends, which ends it there.
class QueuedWriter {
public:
    static constexpr std::size_t kSlots = 16;

    // Queues a copy of `line` for a duplicate of `stream`; false when the queue is full or the
    // thread could not be had, and the line is lost.
    [[nodiscard]] bool Queue(HANDLE stream, std::string_view line) noexcept
    {
        AcquireSRWLockExclusive(&m_lock);
        if (!m_started)
            Start();
        bool queued = false;
        if (m_thread != nullptr && m_count < kSlots) {
            Slot& slot = m_slots[(m_first + m_count) % kSlots];
            HANDLE own = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), stream, GetCurrentProcess(), &own, 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
                slot.stream = own;
                slot.size = line.size();
                std::memcpy(slot.text.data(), line.data(), line.size());
                ++m_count;
                queued = true;
            }
        }
        ReleaseSRWLockExclusive(&m_lock);
        if (queued)
            WakeConditionVariable(&m_queued);
        return queued;
    }

private:
    struct Slot {
        HANDLE stream { nullptr };
        std::size_t size { 0 };
        std::array<char, StandardErrorReport::kMostLineLength> text {};
    };

    // With m_lock held; once only.
    void Start() noexcept
    {
        m_started = true;
        m_thread = CreateThread(nullptr, 64 * 1024, &QueuedWriter::Run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    }

    static DWORD WINAPI Run(void* parameter)
    {
        static_cast<QueuedWriter*>(parameter)->WriteForever();
        return 0;
    }

    [[noreturn]] void WriteForever() noexcept
    {
        for (;;) {
            AcquireSRWLockExclusive(&m_lock);
            while (m_count == 0)
                (void)SleepConditionVariableSRW(&m_queued, &m_lock, INFINITE, 0);
            // The slot stays taken while it is written, so the copy needs no buffer of its own.
            Slot& slot = m_slots[m_first];
            ReleaseSRWLockExclusive(&m_lock);
            WriteWhole(slot.stream, { slot.text.data(), slot.size });
            (void)CloseHandle(slot.stream);
            AcquireSRWLockExclusive(&m_lock);
            slot.stream = nullptr;
            m_first = (m_first + 1) % kSlots;
            --m_count;
            ReleaseSRWLockExclusive(&m_lock);
        }
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_queued = CONDITION_VARIABLE_INIT;
    bool m_started { false };
    HANDLE m_thread { nullptr };
    std::array<Slot, kSlots> m_slots {};
    std::size_t m_first { 0 };
    std::size_t m_count { 0 };
};

QueuedWriter& TheQueuedWriter() noexcept
{
    // Static storage, not the heap: a report out of memory still has its queue. Its members
    // need no destructor, so the thread may go on using it while the process ends.
    static QueuedWriter writer;
    return writer;
}

// The stream's handle; null when the descriptor has none (a GUI program without a console).
HANDLE StreamOf(int fd) noexcept
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || reinterpret_cast<std::intptr_t>(handle) == -2)
        return nullptr;
    return handle;
}

}

void StandardErrorReport::Report(const TrappedError& error) noexcept
{
    HANDLE stream = StreamOf(m_fd);
    if (stream == nullptr)
        return;
    detail::ReportLine line;
    const std::string_view text = line.Make(error);
    if (GetFileType(stream) == FILE_TYPE_DISK) {
        AcquireSRWLockExclusive(&g_fileWrites);
        WriteWhole(stream, text);
        ReleaseSRWLockExclusive(&g_fileWrites);
        return;
    }
    (void)TheQueuedWriter().Queue(stream, text);
}

}

}  // namespace pondmark
