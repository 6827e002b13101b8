#pragma once

// Every window of the process: its procedure, its owner thread's queue and its properties.
// One lock guards it; procedures are always called outside that lock.
//
// Every message that a router handles asks for its window's procedure, the router's property
// and the replaced procedure's standing, so those three answers are also kept per thread with
// the registry's generation, which every change advances: a thread whose generation is still
// current uses its answer without the lock, and any change sends every thread back to the lock.

#include "platform/win32/ThreadQueue_p.h"
#include "platform/win32/Win32Types.h"

#include "platform/posix/HandleTable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace win32::detail {

class WindowRegistry {
public:
    struct Target {
        WNDPROC procedure { nullptr };
        DWORD threadId { 0 };
        std::shared_ptr<ThreadQueue> queue;
    };

    [[nodiscard]] HWND Add(WNDPROC procedure, std::shared_ptr<ThreadQueue> queue);
    [[nodiscard]] std::optional<Target> Find(HWND window);
    // The procedure of a window that `thread` owns; null otherwise.
    [[nodiscard]] WNDPROC ProcedureOn(HWND window, DWORD thread);
    [[nodiscard]] bool Contains(HWND window);

    // Marks the window as being destroyed; false when it is not a window or already is.
    [[nodiscard]] bool BeginDestroy(HWND window);
    void Erase(HWND window);
    // The windows of an ended thread go without messages: nobody is left to handle them.
    void EraseAllOf(DWORD thread);

    // The previous procedure, or null when `window` is not a window.
    [[nodiscard]] WNDPROC ReplaceProcedure(HWND window, WNDPROC procedure);
    // Whether `procedure` was ever a window's procedure, so that CallWindowProc never jumps
    // to an address that nobody installed.
    [[nodiscard]] bool IsKnownProcedure(WNDPROC procedure);
    void NoteTimerProcedure(TIMERPROC procedure);
    [[nodiscard]] bool IsKnownTimerProcedure(TIMERPROC procedure);

    // Test hook: how many windows there are, so that a test can see them all gone again.
    [[nodiscard]] std::size_t Count();

    [[nodiscard]] bool SetProperty(HWND window, std::string_view name, LONG_PTR data);
    [[nodiscard]] LONG_PTR Property(HWND window, std::string_view name);
    LONG_PTR RemoveProperty(HWND window, std::string_view name);

private:
    struct Record {
        WNDPROC procedure { nullptr };
        DWORD threadId { 0 };
        std::shared_ptr<ThreadQueue> queue;
        std::map<std::string, LONG_PTR, std::less<>> properties;
        bool destroying { false };
    };

    struct ProcedureHash {
        std::size_t operator()(WNDPROC procedure) const noexcept
        {
            return std::hash<std::uintptr_t> {}(reinterpret_cast<std::uintptr_t>(procedure));
        }
    };
    struct TimerProcedureHash {
        std::size_t operator()(TIMERPROC procedure) const noexcept
        {
            return std::hash<std::uintptr_t> {}(reinterpret_cast<std::uintptr_t>(procedure));
        }
    };

    // Under m_mutex, before the change: later lock-free answers are of the changed registry.
    void Changed() noexcept;
    // The answers that this thread does not have yet: kept out of line, so that the lock-free
    // ones cost no more than their comparisons.
    [[gnu::noinline]] bool IsKnownProcedureLocked(WNDPROC procedure);
    [[gnu::noinline]] LONG_PTR PropertyLocked(HWND window, std::string_view name);

    // Window handles start well away from small numbers, so that a socket handle or a thread
    // handle taken for a window by mistake fails instead of hitting one.
    static constexpr HWND kFirstWindowHandle = 0x00010000;

    std::mutex m_mutex;
    // Advanced by every change; read without the lock by the per-thread answers.
    std::atomic<std::uint64_t> m_generation { 1 };
    posix::HandleTable<HWND, Record> m_windows { kFirstWindowHandle };
    std::unordered_set<WNDPROC, ProcedureHash> m_procedures;
    std::unordered_set<TIMERPROC, TimerProcedureHash> m_timerProcedures;
};

// Lives as long as the process: pooled threads may still touch it while statics are torn down.
[[nodiscard]] WindowRegistry& Windows();

}
