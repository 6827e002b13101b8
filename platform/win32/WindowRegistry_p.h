#pragma once

// Every window of the process: its procedure, its owner thread's queue and its properties.
// One lock guards it; procedures are always called outside that lock.
//
// Every message that a router handles asks for its window's procedure, the router's property
// and the replaced procedure's standing, so those three answers are also kept per thread with
// the registry's generation, which every change advances: a thread whose generation is still
// current uses its answer without the lock, and any change sends every thread back to the lock.

#include "platform/Export.h"
#include "platform/win32/ThreadQueue_p.h"
#include "platform/win32/Win32Types.h"

#include "platform/posix/HandleTable.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pondmark {

namespace win32::detail {

class WindowRegistry;

// A thread's latest property answer, valid while its registry's generation is unchanged, and
// its latest known procedure: here rather than in the registry's source, so that the lookups
// that every routed message makes are answered inline. The name is kept in place, not in a
// string: a per-thread value with a destructor could be gone while other per-thread state is
// torn down at the thread's end and still looks windows up.
struct PropertyAnswer {
    static constexpr std::size_t kLongestName = 32;
    const WindowRegistry* registry { nullptr };
    std::uint64_t generation { 0 };
    HWND window { 0 };
    std::array<char, kLongestName> name {};
    std::size_t nameLength { 0 };
    LONG_PTR data { 0 };

    [[nodiscard]] bool Names(std::string_view other) const noexcept
    {
        return other.size() == nameLength && SameShortText(name.data(), other.data(), nameLength);
    }

    // The first `length` (at most kLongestName) characters of both are the same. Compared a
    // word at a time, the last word overlapping the one before it (and below a word's length,
    // in two overlapping halves), as the name is compared for every message that a router
    // handles, and a call to memcmp costs more than the comparison.
    [[nodiscard]] static bool SameShortText(const char* a, const char* b, std::size_t length) noexcept
    {
        if (length >= 8) {
            for (std::size_t at = 0; at + 8 < length; at += 8) {
                if (!SameWord<std::uint64_t>(a, b, at))
                    return false;
            }
            return SameWord<std::uint64_t>(a, b, length - 8);
        }
        if (length >= 4)
            return SameWord<std::uint32_t>(a, b, 0) && SameWord<std::uint32_t>(a, b, length - 4);
        for (std::size_t i = 0; i < length; ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }

    template<typename Word>
    [[nodiscard]] static bool SameWord(const char* a, const char* b, std::size_t at) noexcept
    {
        Word left {};
        Word right {};
        std::memcpy(&left, a + at, sizeof(Word));
        std::memcpy(&right, b + at, sizeof(Word));
        return left == right;
    }
};
// A procedure once known stays known (the set only grows), so this needs no generation.
struct KnownProcedureAnswer {
    const WindowRegistry* registry { nullptr };
    WNDPROC procedure { nullptr };
};
// Initial-exec: the libraries are built position-independent, and the general model's call
// (even where the linker relaxes it) makes every caller keep its arguments in saved registers;
// this way a read is one instruction. It holds in a program and in a shared library that the
// program loads at start-up; one opened later with dlopen takes these few bytes from the
// loader's reserve for such variables.
[[gnu::tls_model("initial-exec")]] inline thread_local PropertyAnswer t_property;
[[gnu::tls_model("initial-exec")]] inline thread_local KnownProcedureAnswer t_knownProcedure;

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
    // The calling thread's latest answers, when they still hold: no lock, and not even the
    // registry to look up (the answer names it). False: ask the registry.
    [[nodiscard]] static bool LatestKnownProcedure(WNDPROC procedure) noexcept;
    [[nodiscard]] static bool LatestProperty(HWND window, std::string_view name, LONG_PTR& data) noexcept;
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
    // Advanced by every change; read without the lock by the per-thread answers. On a cache line
    // of its own: other threads take m_mutex for every message they post, and the window's thread
    // reads this for every message it handles.
    alignas(64) std::atomic<std::uint64_t> m_generation { 1 };
    posix::HandleTable<HWND, Record> m_windows { kFirstWindowHandle };
    std::unordered_set<WNDPROC, ProcedureHash> m_procedures;
    std::unordered_set<TIMERPROC, TimerProcedureHash> m_timerProcedures;
};

inline bool WindowRegistry::IsKnownProcedure(WNDPROC procedure)
{
    const KnownProcedureAnswer& answer = t_knownProcedure;
    if (answer.registry == this && answer.procedure == procedure)
        return true;
    return IsKnownProcedureLocked(procedure);
}

inline bool WindowRegistry::LatestKnownProcedure(WNDPROC procedure) noexcept
{
    const KnownProcedureAnswer& answer = t_knownProcedure;
    return answer.registry != nullptr && answer.procedure == procedure;
}

inline bool WindowRegistry::LatestProperty(HWND window, std::string_view name, LONG_PTR& data) noexcept
{
    const PropertyAnswer& answer = t_property;
    if (answer.registry == nullptr || answer.window != window || !answer.Names(name)
        || answer.generation != answer.registry->m_generation.load(std::memory_order_acquire))
        return false;
    data = answer.data;
    return true;
}

inline LONG_PTR WindowRegistry::Property(HWND window, std::string_view name)
{
    const PropertyAnswer& answer = t_property;
    if (answer.registry == this && answer.window == window && answer.Names(name)
        && answer.generation == m_generation.load(std::memory_order_acquire))
        return answer.data;
    return PropertyLocked(window, name);
}

// Made once, out of line, so that the callers of Windows() carry no more than the check.
[[nodiscard, gnu::cold, gnu::noinline]] WindowRegistry& MakeWindows();

// Test hook: how many windows there are, so that a test can see them all gone again. Out of
// line: a test linked to the shared library that called Windows() itself would count a registry
// of its own (its own copy of the static below), not the library's.
[[nodiscard]] PONDMARK_TEST_EXPORT std::size_t WindowsKept();

// Lives as long as the process: pooled threads may still touch it while statics are torn down.
[[nodiscard]] inline WindowRegistry& Windows()
{
    static WindowRegistry* const registry = &MakeWindows();
    return *registry;
}

}

}  // namespace pondmark
