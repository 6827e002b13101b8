// Standard input on Windows: a pipe or a console cannot be waited for without reading, so a
// reader thread of its own reads one block at a time (a blocking ReadFile) and tells the
// window's thread (StreamWatch); it reads the next block only once the program has taken this
// one, so nothing is read further ahead than that. A file on a disk (and NUL) never blocks and
// is read in turn, as on POSIX. A console's input ends with a line that starts with Ctrl+Z, as
// the C run time's does (in binary mode the system hands it over as a byte).

#include "examples/cat/StandardInput.h"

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
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pondmark {

namespace example {

namespace {

constexpr int kInputStream = 0;
constexpr std::size_t kBlock = 64 * 1024;

struct Reader {
    HANDLE stream { nullptr };
    bool console { false };
    std::mutex mutex;
    std::condition_variable wanted;
    std::vector<std::uint8_t> block;  // guarded by mutex
    std::size_t from { 0 };
    bool wantMore { true };
    bool ended { false };
    bool failed { false };

    [[nodiscard]] std::uint32_t ReadyLocked() const noexcept
    {
        return from < block.size() || ended || failed ? kStreamReadable : 0;
    }

    void ReadForever() noexcept
    {
        std::vector<std::uint8_t> read(kBlock);
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wanted.wait(lock, [this] { return wantMore; });
            }
            DWORD got = 0;
            const BOOL ok = ReadFile(stream, read.data(), static_cast<DWORD>(read.size()), &got, nullptr);
            const DWORD error = ok ? 0 : GetLastError();
            if (!ok && error == ERROR_OPERATION_ABORTED)
                continue;  // a console's read that Ctrl+C broke off: the stop comes by itself
            bool last = false;
            {
                const std::lock_guard lock(mutex);
                if (ok && got > 0 && !(console && read[0] == 0x1A)) {
                    block.assign(read.begin(), read.begin() + got);
                    from = 0;
                } else if (ok || error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                    ended = true;
                } else {
                    failed = true;
                }
                wantMore = false;
                last = ended || failed;
            }
            StreamWatch::Notify(kInputStream, kStreamReadable);
            if (last)
                return;
        }
    }

    static DWORD WINAPI Run(void* parameter)
    {
        const std::unique_ptr<std::shared_ptr<Reader>> held(static_cast<std::shared_ptr<Reader>*>(parameter));
        (*held)->ReadForever();
        return 0;
    }
};

// Null while standard input is read in turn (a file on a disk, NUL), or when no thread could
// be had for it (then it is read in turn as well, and may block).
std::shared_ptr<Reader> g_reader;

[[nodiscard]] HANDLE InputHandle() noexcept
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(kInputStream));
}

void StartReader()
{
    static bool started = false;
    if (std::exchange(started, true))
        return;
    const HANDLE stream = InputHandle();
    const DWORD type = GetFileType(stream);
    DWORD mode = 0;
    const bool console = type == FILE_TYPE_CHAR && GetConsoleMode(stream, &mode) != FALSE;
    if (type == FILE_TYPE_DISK || (type == FILE_TYPE_CHAR && !console))
        return;
    auto reader = std::make_shared<Reader>();
    reader->console = console;
    if (!DuplicateHandle(GetCurrentProcess(), stream, GetCurrentProcess(), &reader->stream, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    auto* handOver = new std::shared_ptr<Reader>(reader);
    const HANDLE thread = CreateThread(nullptr, 64 * 1024, &Reader::Run, handOver, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        delete handOver;
        return;
    }
    (void)CloseHandle(thread);
    g_reader = reader;
    const std::weak_ptr<Reader> weak = reader;
    StreamWatch::AddStream(kInputStream, [weak]() -> std::uint32_t {
        const auto held = weak.lock();
        if (!held)
            return 0;
        const std::lock_guard lock(held->mutex);
        return held->ReadyLocked();
    });
}

}

StandardInput::StandardInput(const ExampleWindow& window, win32::UINT readyMessage)
    : m_window(window)
    , m_readyMessage(readyMessage)
{
    StartReader();
    if (!g_reader)
        return;
    // Created disarmed, as on POSIX; the callback runs on the window's thread, and the watch
    // goes before this object does.
    m_watch = StreamWatch::Create(window.Handle(), kInputStream, 0, [this](std::uint32_t) {
        m_watch->SetEvents(0);
        m_window.Post(m_readyMessage);
    });
}

void StandardInput::Arm()
{
    if (m_watch)
        m_watch->SetEvents(kStreamReadable);
    else
        m_window.Post(m_readyMessage);
}

ssize_t StandardInput::Read(std::span<std::uint8_t> buffer)
{
    if (!g_reader) {
        DWORD got = 0;
        if (!ReadFile(InputHandle(), buffer.data(), static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 30)),
                      &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF)
                return 0;
            errno = EIO;
            return -1;
        }
        return static_cast<ssize_t>(got);
    }
    Reader& reader = *g_reader;
    std::size_t taken = 0;
    {
        const std::lock_guard lock(reader.mutex);
        if (reader.from < reader.block.size()) {
            taken = std::min(buffer.size(), reader.block.size() - reader.from);
            std::memcpy(buffer.data(), reader.block.data() + reader.from, taken);
            reader.from += taken;
            if (reader.from < reader.block.size())
                return static_cast<ssize_t>(taken);
            reader.block.clear();
            reader.from = 0;
            reader.wantMore = true;
        } else if (reader.failed) {
            errno = EIO;
            return -1;
        } else if (reader.ended) {
            return 0;
        } else {
            errno = EAGAIN;
            return -1;
        }
    }
    reader.wanted.notify_one();
    return static_cast<ssize_t>(taken);
}

}

}  // namespace pondmark
