#include "platform/win32/Window.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"
#include "platform/win32/ThreadQueue_p.h"
#include "platform/win32/WindowRegistry_p.h"

namespace pondmark {

namespace win32 {

using detail::Windows;

namespace {

// What the thread's latest answers do not give. Out of line, so that the usual path of
// CallWindowProc and GetProp makes no call of its own and keeps no registers.
[[gnu::noinline]] LRESULT CallIfKnown(WNDPROC callee, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Windows().IsKnownProcedure(callee))
        return 0;
    return callee(window, message, wParam, lParam);
}

[[gnu::noinline]] LONG_PTR LookUpProperty(HWND window, std::string_view name)
{
    return Windows().Property(window, name);
}

}

HWND CreateWindow(WNDPROC procedure)
{
    auto queue = detail::CurrentQueueShared();
    if (!queue)
        return 0;
    return Windows().Add(procedure != nullptr ? procedure : &DefWindowProc, std::move(queue));
}

BOOL DestroyWindow(HWND window)
{
    if (!Windows().BeginDestroy(window))
        return FALSE;
    // The window still exists while it handles WM_DESTROY, on its own thread.
    SendMessage(window, WM_DESTROY, 0, 0);
    Windows().Erase(window);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return window != 0 && Windows().Contains(window) ? TRUE : FALSE;
}

DWORD GetWindowThreadId(HWND window)
{
    const auto target = Windows().Find(window);
    return target ? target->threadId : 0;
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value)
{
    if (index != GWL_WNDPROC || value == 0)
        return 0;
    const auto previous = Windows().ReplaceProcedure(window, reinterpret_cast<WNDPROC>(value));
    return reinterpret_cast<LONG_PTR>(previous);
}

LONG_PTR GetWindowLongPtr(HWND window, int index)
{
    if (index != GWL_WNDPROC)
        return 0;
    const auto target = Windows().Find(window);
    return target ? reinterpret_cast<LONG_PTR>(target->procedure) : 0;
}

LRESULT CallWindowProc(LONG_PTR procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto callee = reinterpret_cast<WNDPROC>(procedure);
    // Only a procedure that some window had can be called: the value comes from the caller,
    // and jumping to any other address would run whatever happens to be there.
    if (callee == nullptr)
        return 0;
    if (detail::WindowRegistry::LatestKnownProcedure(callee))
        return callee(window, message, wParam, lParam);
    return CallIfKnown(callee, window, message, wParam, lParam);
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
    LONG_PTR data = 0;
    if (detail::WindowRegistry::LatestProperty(window, name, data))
        return data;
    return LookUpProperty(window, name);
}

LONG_PTR RemoveProp(HWND window, std::string_view name)
{
    return Windows().RemoveProperty(window, name);
}

}

}  // namespace pondmark
