#pragma once

// Worker threads. Creating one is cheap (parked threads are reused), so a worker per job is
// fine. Handles are the layer's own numbers, not reused soon. An ended worker's OS thread and
// descriptor go back to the pool at once; its small record (the exit code) stays until
// CloseHandle or until 1024 newer workers have ended, after which the handle is no longer a
// thread (GetExitCodeThread fails, WaitForSingleObject gives WAIT_FAILED).
//
// Parked threads sleep. Under a steady stream of jobs, where most wakes of a parked thread
// have come within some microseconds, the thread spins a few times that long before it sleeps
// (at most 75 µs, never on a single processor), so that setting it going costs neither side a
// system call; that processor time shows in the benchmark's ping-pong figures. A program with
// nothing to do spins not at all: a park of a millisecond or more stops the spinning until
// quick wakes come again.
//
// Each worker is a thread of its own to the rest of the layer: its own GetCurrentThreadId,
// its own message queue, and windows that go when it ends.
//
// Nothing kills a thread in the middle of its work: TerminateThread cancels a worker that
// is still suspended (it never runs; its exit code becomes the given code) and asks a running
// one to stop, which it does at its next ThreadStopRequested() check.
//
// As the Win32 calls they stand for, none of these throws: a failure is the call's failure
// value with the calling thread's last error set (GetLastError), also when the system has no
// thread, descriptor or memory to give.
//
// Stacks. Every OS thread of the pool has a stack of kWorkerStackSize bytes, whatever
// CreateThread's stackSize says: 256 KiB, not the system's default of 8 MiB, so that thousands
// of workers each waiting for its peer to read cost little address space (and an address-space
// limit lets many more of them run). A worker's own frames take a few KiB; its listeners' code
// runs on it too, and must not need more than the rest of that stack. Four times as much in
// the sanitizer builds, whose instrumented frames are larger.

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

#include <cstddef>

namespace pondmark {

namespace win32 {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kWorkerStackSize = std::size_t { 1024 } << 10;
#else
inline constexpr std::size_t kWorkerStackSize = std::size_t { 256 } << 10;
#endif

// The last errors these calls set, with Win32's numbers.
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;  // no descriptor for a new OS thread
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;       // not (or no longer) a thread
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;    // no memory, or no thread, to be had
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;  // a message queue with no room

// `security` must be null. flags: 0 or CREATE_SUSPENDED. Returns 0 on failure. A suspended
// worker is a record only: its OS thread is found (or made) when it is resumed.
[[nodiscard]] PONDMARK_EXPORT HANDLE CreateThread(const void* security, std::size_t stackSize,
                                                  LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                                                  DWORD* threadId) noexcept;
// Returns the previous suspend count (1 for a suspended worker that now starts, 0 for one
// that is already running), or (DWORD)-1 for a handle that is not a thread, and for a
// suspended worker that no OS thread could be found or made for: it stays suspended, and may
// be resumed again later.
PONDMARK_EXPORT DWORD ResumeThread(HANDLE thread) noexcept;
// STILL_ACTIVE while the thread has not ended, suspended or running; its exit code after.
// FALSE (and *exitCode unchanged) for a handle that is not, or no longer, a thread.
PONDMARK_EXPORT BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) noexcept;
// A suspended worker ends at once with `exitCode`; a running one is asked to stop and its
// exit code will be `exitCode` whatever it returns. TRUE for any thread, also an ended one
// (nothing to do) or the calling worker itself (it carries on until it checks).
PONDMARK_EXPORT BOOL TerminateThread(HANDLE thread, DWORD exitCode) noexcept;
// Waits until the thread has ended (WAIT_OBJECT_0), or the time is up (WAIT_TIMEOUT).
// WAIT_FAILED for a handle that is not a thread, and when a thread waits for itself.
PONDMARK_EXPORT DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds) noexcept;
PONDMARK_EXPORT BOOL CloseHandle(HANDLE thread) noexcept;
// The calling thread's last error, as the calls above left it after a failure.
[[nodiscard]] PONDMARK_EXPORT DWORD GetLastError() noexcept;
PONDMARK_EXPORT void SetLastError(DWORD error) noexcept;

// True on a worker that TerminateThread has asked to stop.
[[nodiscard]] PONDMARK_EXPORT bool ThreadStopRequested() noexcept;
// A number for the calling thread, non-zero and unique among living threads.
[[nodiscard]] PONDMARK_EXPORT DWORD GetCurrentThreadId() noexcept;
// The handle of the calling worker, 0 on a thread that CreateThread did not start.
[[nodiscard]] PONDMARK_EXPORT HANDLE GetCurrentThreadHandle() noexcept;
// A descriptor that becomes readable once TerminateThread has asked the calling worker to
// stop, so that a worker's blocking wait (poll) can include it; -1 on a thread that
// CreateThread did not start. Owned by the layer; do not close it.
[[nodiscard]] PONDMARK_EXPORT int GetThreadStopFd() noexcept;

}

}  // namespace pondmark
