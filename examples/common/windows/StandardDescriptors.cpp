// The standard descriptors on Windows: NUL where the parent gave none (a program started
// without a console, or with a handle closed), so that the C run time's 0, 1 and 2 are always
// the program's standard streams; and all three in binary mode, so that every byte goes as it
// is sent and comes as it was sent (text mode would turn "\n" into "\r\n" on the way out and
// drop "\r" on the way in).

#include "examples/common/StandardDescriptors.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

namespace pondmark {

namespace example {

namespace {

// The C run time's kBinaryMode and _O_RDWR (its <fcntl.h>, which shares its name with POSIX's
// header and so stays out of the Windows variant).
constexpr int kBinaryMode = 0x8000;
constexpr int kReadWrite = 0x0002;

[[nodiscard]] bool HasStream(int fd) noexcept
{
    const std::intptr_t handle = _get_osfhandle(fd);
    // -2: the C run time has the descriptor, with no stream behind it.
    return handle != -1 && handle != -2 && handle != 0;
}

}

bool OpenMissingStandardDescriptors() noexcept
{
    constexpr DWORD kStandard[] = { STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE };
    for (int fd = 0; fd <= 2; ++fd) {
        if (!HasStream(fd)) {
            const int opened = _open("NUL", kReadWrite | kBinaryMode);
            if (opened < 0)
                return false;
            if (opened != fd) {
                const bool moved = _dup2(opened, fd) == 0;
                (void)_close(opened);
                if (!moved)
                    return false;
            }
            (void)SetStdHandle(kStandard[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
        }
        (void)_setmode(fd, kBinaryMode);
    }
    // stdio's streams were set up before: their text mode goes too.
    (void)_setmode(_fileno(stdin), kBinaryMode);
    (void)_setmode(_fileno(stdout), kBinaryMode);
    (void)_setmode(_fileno(stderr), kBinaryMode);
    return true;
}

}

}  // namespace pondmark
