#include "platform/win32/Window.h"

#include "platform/win32/Dispatch_p.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/windows/SystemHeaders_p.h"
#include "platform/win32/windows/SystemMessages_p.h"
#include "platform/win32/windows/ThreadOwned_p.h"
#include "platform/win32/windows/WindowTable_p.h"
#include "platform/win32/windows/WindowThread_p.h"

#include <cstdint>
#include <mutex>
#include <utility>

// The layer's windows on Windows are the system's message-only windows (they need no display
// and get no broadcasts) of one class of the layer's, whose window procedure hands each
// message to the layer's procedure of the window with the layer's handle.

namespace pondmark {

namespace win32 {

using detail::SystemWindow;
using detail::Windows;

namespace {

constexpr const wchar_t* kWindowClass = L"PondmarkWindow";
// HWND_MESSAGE, spelt out: the system's macro casts to HWND, which is the layer's type here.
const ::HWND kMessageOnlyParent = reinterpret_cast<::HWND>(static_cast<std::intptr_t>(-3));

// Set by DispatchMessage just before it hands a posted message to the system: the next call of
// the class's procedure on this thread is that message, every other one was sent.
thread_local bool t_nextIsPosted = false;

// The system calls this for every message of every window of the layer, sent or dispatched.
LRESULT CALLBACK LayerWindowProc(::HWND systemWindow, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND window = detail::LayerWindow(systemWindow);
    const bool posted = std::exchange(t_nextIsPosted, false);
    if (detail::HandleWindowThreadRequest(systemWindow, message, wParam, lParam))
        return 0;
    const auto record = Windows().Find(window);
    // Before CreateWindow has noted the window (its creation messages), and after the layer
    // let it go, the system's own handling is what the window needs.
    if (!record)
        return DefWindowProcW(systemWindow, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        Windows().Erase(window);
        return DefWindowProcW(systemWindow, message, wParam, lParam);
    }
    MSG msg { window, message, wParam, lParam, 0 };
    // A message that a loop other than the layer's took from the queue (a message box's)
    // arrives here untranslated.
    if (!detail::PrepareForDelivery(msg) || msg.hwnd != window)
        return 0;
    if (msg.message == WM_TIMER && msg.lParam != 0) {
        const auto procedure = reinterpret_cast<TIMERPROC>(msg.lParam);
        if (Windows().IsKnownTimerProcedure(procedure))
            detail::CallTimerProcedure(procedure, window, msg.wParam, GetTickCount());
        return 0;
    }
    const auto delivery = posted ? detail::Delivery::Posted : detail::Delivery::Sent;
    return detail::CallProcedure(record->procedure.load(), delivery, window, msg.message, msg.wParam, msg.lParam);
}

[[nodiscard]] bool RegisterLayerClass()
{
    static const bool registered = [] {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &LayerWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// Forgets the windows of a thread when it ends. Not when the process ends: the system has then
// ended every other thread where it stood, perhaps one that held the table's lock, and the main
// thread's objects go after that (a wait for the lock would never end).
struct ThreadWindows {
    ThreadWindows() = default;
    ~ThreadWindows()
    {
        if (!RtlDllShutdownInProgress())
            Windows().EraseThreadWindows(::GetCurrentThreadId());
    }
    ThreadWindows(const ThreadWindows&) = delete;
    ThreadWindows& operator=(const ThreadWindows&) = delete;
};

detail::ThreadOwned<ThreadWindows>& WindowOwners()
{
    // Never destroyed: threads end after the static destructors too.
    static auto& owners = *new detail::ThreadOwned<ThreadWindows>;
    return owners;
}

}

namespace detail {

void MarkNextCallPosted() noexcept
{
    t_nextIsPosted = true;
}

void NoteThreadOwnsWindows()
{
    (void)WindowOwners().Get();
}

bool HandleWindowThreadRequest(::HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kDestroyRequest) {
        (void)::DestroyWindow(window);
        return true;
    }
    return HandleTimerRequest(window, message, wParam, lParam);
}

}

HWND CreateWindow(WNDPROC procedure)
{
    if (!RegisterLayerClass())
        return 0;
    ::HWND systemWindow = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, kMessageOnlyParent, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
    if (systemWindow == nullptr)
        return 0;
    const HWND window = detail::LayerWindow(systemWindow);
    Windows().Add(window, procedure != nullptr ? procedure : &DefWindowProc, ::GetCurrentThreadId());
    detail::NoteThreadOwnsWindows();
    return window;
}

BOOL DestroyWindow(HWND window)
{
    const auto record = Windows().Find(window);
    if (!record || !IsWindow(window))
        return FALSE;
    if (record->destroying.exchange(true))
        return FALSE;
    // The system destroys a window only on the thread that owns it; from another thread the
    // owner is asked, and WM_DESTROY runs there, as the layer promises.
    if (record->threadId == ::GetCurrentThreadId())
        (void)::DestroyWindow(SystemWindow(window));
    else
        (void)SendMessageW(SystemWindow(window), detail::kDestroyRequest, 0, 0);
    Windows().Erase(window);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return window != 0 && Windows().Find(window) && ::IsWindow(SystemWindow(window)) ? TRUE : FALSE;
}

DWORD GetWindowThreadId(HWND window)
{
    const auto record = Windows().Find(window);
    return record && ::IsWindow(SystemWindow(window)) ? record->threadId : 0;
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value)
{
    if (index != GWL_WNDPROC || value == 0)
        return 0;
    const auto record = Windows().Find(window);
    if (!record)
        return 0;
    const auto procedure = reinterpret_cast<WNDPROC>(value);
    Windows().NoteProcedure(procedure);
    return reinterpret_cast<LONG_PTR>(record->procedure.exchange(procedure));
}

LONG_PTR GetWindowLongPtr(HWND window, int index)
{
    if (index != GWL_WNDPROC)
        return 0;
    const auto record = Windows().Find(window);
    return record ? reinterpret_cast<LONG_PTR>(record->procedure.load()) : 0;
}

LRESULT CallWindowProc(LONG_PTR procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto callee = reinterpret_cast<WNDPROC>(procedure);
    // Only a procedure that some window had can be called: the value comes from the caller,
    // and jumping to any other address would run whatever happens to be there.
    if (callee == nullptr || !Windows().IsKnownProcedure(callee))
        return 0;
    return callee(window, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

BOOL SetProp(HWND window, std::string_view name, LONG_PTR data)
{
    return Windows().SetProperty(window, name, data) ? TRUE : FALSE;
}

LONG_PTR GetProp(HWND window, std::string_view name)
{
    return Windows().Property(window, name);
}

LONG_PTR RemoveProp(HWND window, std::string_view name)
{
    return Windows().RemoveProperty(window, name);
}

}

}  // namespace pondmark
