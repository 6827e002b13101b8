#pragma once

// Worker threads. Creating one is cheap (parked threads are reused), so a worker per job is
// fine. Handles are the layer's own numbers, not reused soon. An ended worker's OS thread and
// descriptor go back to the pool at once; its small record (the exit code) stays until
// CloseHandle or until 1024 newer workers have ended, after which the handle is no longer a
// thread (GetExitCodeThread fails, WaitForSingleObject gives WAIT_FAILED).
//
// Each worker is a thread of its own to the rest of the layer: its own GetCurrentThreadId,
// its own message queue, and windows that go when it ends.
//
// Nothing kills a thread in the middle of its work: TerminateThread cancels a worker that
// is still suspended (it never runs; its exit code becomes the given code) and asks a running
// one to stop, which it does at its next ThreadStopRequested() check.

#include "platform/Export.h"
#include "platform/win32/Win32Types.h"

#include <cstddef>

namespace win32 {

// `security` must be null. flags: 0 or CREATE_SUSPENDED. Returns 0 on failure.
[[nodiscard]] PONDMARK_EXPORT HANDLE CreateThread(const void* security, std::size_t stackSize,
                                                  LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                                                  DWORD* threadId);
// Returns the previous suspend count (1 for a suspended worker that now starts, 0 for one
// that is already running), or (DWORD)-1 for a handle that is not a thread.
PONDMARK_EXPORT DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while the thread has not ended, suspended or running; its exit code after.
// FALSE (and *exitCode unchanged) for a handle that is not, or no longer, a thread.
PONDMARK_EXPORT BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// A suspended worker ends at once with `exitCode`; a running one is asked to stop and its
// exit code will be `exitCode` whatever it returns. TRUE for any thread, also an ended one
// (nothing to do) or the calling worker itself (it carries on until it checks).
PONDMARK_EXPORT BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Waits until the thread has ended (WAIT_OBJECT_0), or the time is up (WAIT_TIMEOUT).
// WAIT_FAILED for a handle that is not a thread, and when a thread waits for itself.
PONDMARK_EXPORT DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds);
PONDMARK_EXPORT BOOL CloseHandle(HANDLE thread);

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
