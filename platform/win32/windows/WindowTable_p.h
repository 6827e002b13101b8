#pragma once

// What the layer keeps of each of its windows on Windows, beside the system's own window: the
// layer's window procedure (the system calls one procedure of the layer's, which passes each
// message on to it), the properties, the timers and whether the window is being destroyed.
//
// The properties are the layer's own, not the system's SetPropA list: the system compares
// property names as atoms, without regard to case and only up to a NUL, while the layer
// promises names that compare byte for byte. Every function is thread-safe.

#include "platform/win32/Win32Types.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pondmark {

namespace win32::detail {

struct WindowRecord {
    std::atomic<WNDPROC> procedure { nullptr };
    std::atomic<bool> destroying { false };
    DWORD threadId { 0 };
    // Guarded by the table's lock.
    std::map<std::string, LONG_PTR, std::less<>> properties;
    std::map<UINT_PTR, TIMERPROC> timers;  // every timer of the window, with its procedure or null
};

class WindowTable {
public:
    void Add(HWND window, WNDPROC procedure, DWORD threadId);
    [[nodiscard]] std::shared_ptr<WindowRecord> Find(HWND window) const;
    void Erase(HWND window);
    // The windows of an ending thread, which the system takes without a message.
    void EraseThreadWindows(DWORD threadId);

    [[nodiscard]] bool SetProperty(HWND window, std::string_view name, LONG_PTR data);
    [[nodiscard]] LONG_PTR Property(HWND window, std::string_view name) const;
    [[nodiscard]] LONG_PTR RemoveProperty(HWND window, std::string_view name);

    // The window's timer `id`: its procedure (null for WM_TIMER to the window), or nothing
    // when the window has no such timer.
    void SetTimer(HWND window, UINT_PTR id, TIMERPROC procedure);
    [[nodiscard]] bool KillTimer(HWND window, UINT_PTR id);
    [[nodiscard]] std::optional<TIMERPROC> Timer(HWND window, UINT_PTR id) const;

    // Procedures that some window had, and timer procedures that SetTimer was given: the only
    // values that CallWindowProc and DispatchMessage call, since they come from callers as
    // plain numbers.
    void NoteProcedure(WNDPROC procedure);
    [[nodiscard]] bool IsKnownProcedure(WNDPROC procedure) const;
    void NoteTimerProcedure(TIMERPROC procedure);
    [[nodiscard]] bool IsKnownTimerProcedure(TIMERPROC procedure) const;
};

[[nodiscard]] WindowTable& Windows();

}

}  // namespace pondmark
