/*
 * Gives tests a pipe on Windows whose write end is a C runtime descriptor and whose read end can
 * be waited on with a time limit. The constructor makes the server end first, since the client end
 * opens it by name, then wraps the client handle in the descriptor that Write returns. Drain and
 * ReadLine both take their bytes through ReadSome. StandardErrorCapture swaps descriptor 2 for the
 * pipe's write end and puts the saved one back when it is destroyed.
 */
#include "tests/platform/runtime/TestPipe.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

// The read end is a named pipe's server end opened for overlapped reads, so that a read can
// wait for its line with a timeout; the write end is an ordinary blocking client end, as a
// program's standard error is.

namespace pondmark {

namespace testpipe {

namespace {

// Both the buffer size asked of the pipe and the largest single write or read made here.
constexpr DWORD kPipeSize = 4096;

std::wstring UniquePipeName()
{
    // The process id keeps test programs running at once apart, the counter the pipes within one:
    // process 1234 gets names ending in 1234-1, then 1234-2.
    static std::atomic<unsigned> counter { 0 };
    return L"\\\\.\\pipe\\pondmark-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

}

struct Pipe::Ends {
    HANDLE read { INVALID_HANDLE_VALUE };
    HANDLE write { INVALID_HANDLE_VALUE };  // owned by writeFd
    int writeFd { -1 };
    HANDLE readDone { nullptr };

    // Reads into `buffer`; waits up to `timeout` for the first byte. The count read, 0 when
    // nothing came in time or the pipe has ended.
    DWORD ReadSome(char* buffer, DWORD size, DWORD timeout) const
    {
        OVERLAPPED overlapped {};
        overlapped.hEvent = readDone;
        DWORD got = 0;
        if (ReadFile(read, buffer, size, &got, &overlapped))
            return got;
        if (GetLastError() != ERROR_IO_PENDING)
            return 0;
        // A read that timed out is cancelled but still waited for below, because the system may
        // use `overlapped` and `buffer` until the read has finished. If bytes arrived just before
        // the cancel, they are returned and not lost.
        if (WaitForSingleObject(readDone, timeout) != WAIT_OBJECT_0)
            (void)CancelIoEx(read, &overlapped);
        return GetOverlappedResult(read, &overlapped, &got, TRUE) ? got : 0;
    }
};

Pipe::Pipe() : m_ends(std::make_unique<Ends>())
{
    const std::wstring name = UniquePipeName();
    m_ends->read = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                    kPipeSize, kPipeSize, 0, nullptr);
    if (m_ends->read == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateNamedPipe failed");
    m_ends->write = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    m_ends->readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_ends->write == INVALID_HANDLE_VALUE || m_ends->readDone == nullptr)
        throw std::runtime_error("the pipe's write end could not be opened");
    // From here the descriptor owns the handle, so the destructor closes writeFd and leaves
    // `write` alone.
    m_ends->writeFd = _open_osfhandle(reinterpret_cast<std::intptr_t>(m_ends->write), _O_WRONLY | _O_BINARY);
    if (m_ends->writeFd < 0)
        throw std::runtime_error("_open_osfhandle failed");
}

Pipe::~Pipe()
{
    CloseRead();
    if (m_ends->writeFd >= 0)
        (void)_close(m_ends->writeFd);
    if (m_ends->readDone != nullptr)
        (void)CloseHandle(m_ends->readDone);
}

int Pipe::Write() const noexcept
{
    return m_ends->writeFd;
}

void Pipe::CloseRead() noexcept
{
    if (m_ends->read != INVALID_HANDLE_VALUE)
        (void)CloseHandle(m_ends->read);
    m_ends->read = INVALID_HANDLE_VALUE;
}

void Pipe::Fill() const
{
    // Without waiting, a write that does not fit takes nothing: smaller ones fill the rest.
    DWORD mode = PIPE_NOWAIT;
    (void)SetNamedPipeHandleState(m_ends->write, &mode, nullptr, nullptr);
    const std::string chunk(kPipeSize, 'x');
    // A size is repeated while it fits and halved when it does not, down to one byte. With 3000
    // bytes free, 4096 is refused, 2048 goes in, then 512, 256, 128, 32, 16 and 8 take the
    // remaining 952.
    for (DWORD size = kPipeSize; size > 0;) {
        DWORD written = 0;
        if (!WriteFile(m_ends->write, chunk.data(), size, &written, nullptr) || written == 0)
            size /= 2;
    }
    mode = PIPE_WAIT;
    (void)SetNamedPipeHandleState(m_ends->write, &mode, nullptr, nullptr);
}

std::string Pipe::Drain() const
{
    std::string all;
    char buffer[kPipeSize];
    for (;;) {
        DWORD available = 0;
        // Peeking first means that a read starts only when bytes are there, so the zero timeout
        // below does not cut it short.
        if (!PeekNamedPipe(m_ends->read, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return all;
        const DWORD got = m_ends->ReadSome(buffer, std::min<DWORD>(available, sizeof buffer), 0);
        if (got == 0)
            return all;
        all.append(buffer, got);
    }
}

std::optional<std::string> Pipe::ReadLine(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        char c = 0;
        // The time left is clamped at zero, since a negative count would turn into a huge unsigned
        // wait.
        if (m_ends->ReadSome(&c, 1, static_cast<DWORD>(std::max<long long>(left.count(), 0))) != 1)
            return std::nullopt;
        line += c;
        if (c == '\n')
            return line;
    }
}

StandardErrorCapture::StandardErrorCapture() : m_saved(_dup(2))
{
    (void)_dup2(m_pipe.Write(), 2);
}

StandardErrorCapture::~StandardErrorCapture()
{
    (void)_dup2(m_saved, 2);
    (void)_close(m_saved);
}

}

}  // namespace pondmark
