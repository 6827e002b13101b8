#pragma once

// Writes to a standard stream (output or error) without ever waiting, on Windows. A write to a
// pipe waits while the pipe is full, and one to a console while the user selects in it, and
// neither can be asked beforehand whether it would; so what is written goes to a writer thread
// of the stream's own, through a buffer of kBuffered bytes that WriteSome fills as far as it has
// room. The thread writes it with the stream's own handle, blocking; its progress is told to a
// StreamWatch on the stream (kStreamWritable). A file on a disk, and a character device that is
// no console (NUL), never keep their writer waiting and are written as they are. Nothing of the
// handle is changed for anyone else who shares it.
//
// Threads: the caller serialises the calls; the writer thread is the object's own.

#include <cstddef>  // and with it the C run time's ssize_t
#include <memory>

namespace pondmark {

namespace example {

class NonBlockingWriter {
public:
    static constexpr std::size_t kBuffered = 64 * 1024;

    // `fd`: 1 or 2, the C run time's standard output or error.
    explicit NonBlockingWriter(int fd);
    ~NonBlockingWriter();
    NonBlockingWriter(const NonBlockingWriter&) = delete;
    NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

    // Takes what the buffer has room for now: the count taken, or -1 with errno (EAGAIN when
    // it takes nothing now, EPIPE once the stream has failed: its reader went).
    [[nodiscard]] ssize_t WriteSome(const void* data, std::size_t size) const;
    // The stream's number for StreamWatch; meaningful only when Watchable().
    [[nodiscard]] int Fd() const noexcept { return m_fd; }
    // False for a stream written as it is, and after Unwatchable().
    [[nodiscard]] bool Watchable() const noexcept { return m_channel != nullptr; }
    // Never needed on Windows, where every watchable stream has its writer thread.
    void Unwatchable() { }
    // Whatever WriteSome took has been written to the stream (or the stream has failed).
    [[nodiscard]] bool Drained() const noexcept;
    // The Win32 event that the writer thread sets after each write (its buffer has drained) or
    // when the stream fails; null when not Watchable().
    [[nodiscard]] void* WrittenEvent() const noexcept;

    struct Channel;

private:
    const int m_fd;
    std::shared_ptr<Channel> m_channel;  // shared with its thread, which may outlive this object
};

enum class WaitOutcome { Room, Stop, Failed };

// Waits until the writer has room or has drained, or the Win32 event whose handle `stopFd`
// holds is set (StopSignals).
[[nodiscard]] WaitOutcome WaitForRoomOrStop(const NonBlockingWriter& writer, int stopFd);
// Waits until the writer has room.
void WaitForRoom(const NonBlockingWriter& writer);

}

}  // namespace pondmark
