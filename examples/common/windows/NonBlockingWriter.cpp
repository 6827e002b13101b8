#include "NonBlockingWriter.h"

#include "StreamWatch.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace pondmark {

namespace example {

struct NonBlockingWriter::Channel {
    int fd { -1 };
    HANDLE stream { nullptr };  // a duplicate of the stream's handle, the thread's own
    HANDLE changed { nullptr };  // set whenever the buffer drains or the stream fails (WaitForRoom)

    std::mutex mutex;
    std::condition_variable queued;
    std::vector<char> buffer;  // guarded by mutex; what the thread has not taken yet
    bool writing { false };    // the thread holds bytes that it has not written yet
    bool failed { false };

    [[nodiscard]] std::uint32_t ReadyLocked() const noexcept
    {
        return failed || buffer.size() < kBuffered ? kStreamWritable : 0;
    }

    void WriteForever() noexcept
    {
        std::vector<char> taken;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                queued.wait(lock, [this] { return !buffer.empty(); });
                taken.swap(buffer);
                writing = true;
            }
            bool ok = true;
            for (std::size_t done = 0; ok && done < taken.size();) {
                DWORD written = 0;
                const auto chunk = static_cast<DWORD>(std::min<std::size_t>(taken.size() - done, 1 << 20));
                ok = WriteFile(stream, taken.data() + done, chunk, &written, nullptr) != FALSE && written > 0;
                done += written;
            }
            taken.clear();
            {
                const std::lock_guard lock(mutex);
                writing = false;
                failed = failed || !ok;
            }
            (void)SetEvent(changed);
            StreamWatch::Notify(fd, kStreamWritable);
            if (!ok)
                return;  // the reader has gone: nothing written from now on
        }
    }

    static DWORD WINAPI Run(void* parameter)
    {
        // The thread holds the channel for as long as it runs.
        const std::unique_ptr<std::shared_ptr<Channel>> held(static_cast<std::shared_ptr<Channel>*>(parameter));
        (*held)->WriteForever();
        return 0;
    }
};

namespace {

// Whether a write to `stream` may wait for someone: a file on a disk and a character device
// that is no console (NUL) never do.
[[nodiscard]] bool MayWait(HANDLE stream) noexcept
{
    const DWORD type = GetFileType(stream);
    if (type == FILE_TYPE_DISK)
        return false;
    DWORD mode = 0;
    return type != FILE_TYPE_CHAR || GetConsoleMode(stream, &mode) != FALSE;
}

}

NonBlockingWriter::NonBlockingWriter(int fd)
    : m_fd(fd)
{
    const auto stream = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (stream == INVALID_HANDLE_VALUE || stream == nullptr || !MayWait(stream))
        return;
    auto channel = std::make_shared<Channel>();
    channel->fd = fd;
    channel->buffer.reserve(kBuffered);
    channel->changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (channel->changed == nullptr
        || !DuplicateHandle(GetCurrentProcess(), stream, GetCurrentProcess(), &channel->stream, 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
        return;  // written as it is: it may wait, but it is written
    auto* handOver = new std::shared_ptr<Channel>(channel);
    const HANDLE thread = CreateThread(nullptr, 64 * 1024, &Channel::Run, handOver, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        delete handOver;
        return;
    }
    (void)CloseHandle(thread);
    m_channel = std::move(channel);
    const std::weak_ptr<Channel> weak = m_channel;
    StreamWatch::AddStream(fd, [weak]() -> std::uint32_t {
        const auto held = weak.lock();
        if (!held)
            return 0;
        const std::lock_guard lock(held->mutex);
        return held->ReadyLocked();
    });
}

// What was taken is written before the writer goes (standard error's goes as the program
// ends, and a line taken just before must not be lost with the process), unless the stream
// stalls: then the wait ends after kLastWrite without any write, and what is left is lost, as a
// full pipe loses it on POSIX. NOTE: the thread and its duplicate handle stay until the process
// ends: it may be held in a write to a stream that nobody reads, which only that end ends.
NonBlockingWriter::~NonBlockingWriter()
{
    constexpr DWORD kLastWrite = 2000;
    while (m_channel && !Drained()) {
        if (WaitForSingleObject(m_channel->changed, kLastWrite) != WAIT_OBJECT_0)
            break;
    }
}

ssize_t NonBlockingWriter::WriteSome(const void* data, std::size_t size) const
{
    if (!m_channel) {
        const auto stream = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
        DWORD written = 0;
        if (!WriteFile(stream, data, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30)), &written, nullptr)) {
            errno = EPIPE;
            return -1;
        }
        return static_cast<ssize_t>(written);
    }
    std::size_t taken = 0;
    {
        const std::lock_guard lock(m_channel->mutex);
        if (m_channel->failed) {
            errno = EPIPE;
            return -1;
        }
        taken = std::min(size, kBuffered - std::min(kBuffered, m_channel->buffer.size()));
        if (taken == 0) {
            errno = EAGAIN;
            return -1;
        }
        const auto* bytes = static_cast<const char*>(data);
        m_channel->buffer.insert(m_channel->buffer.end(), bytes, bytes + taken);
    }
    m_channel->queued.notify_one();
    return static_cast<ssize_t>(taken);
}

bool NonBlockingWriter::Drained() const noexcept
{
    if (!m_channel)
        return true;
    const std::lock_guard lock(m_channel->mutex);
    return m_channel->failed || (m_channel->buffer.empty() && !m_channel->writing);
}

void* NonBlockingWriter::WrittenEvent() const noexcept
{
    return m_channel ? m_channel->changed : nullptr;
}

WaitOutcome WaitForRoomOrStop(const NonBlockingWriter& writer, int stopFd)
{
    if (!writer.Watchable())
        return WaitOutcome::Room;  // written as it is: there is always room
    // The channel's event is set whenever its buffer drains; the caller looks again.
    const HANDLE handles[] = { writer.WrittenEvent(), reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(stopFd)) };
    const DWORD count = stopFd > 0 ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0)
        return WaitOutcome::Room;
    return woke == WAIT_OBJECT_0 + 1 ? WaitOutcome::Stop : WaitOutcome::Failed;
}

void WaitForRoom(const NonBlockingWriter& writer)
{
    (void)WaitForRoomOrStop(writer, 0);
}

}

}  // namespace pondmark
