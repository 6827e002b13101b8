#include "message_router/mdlMessage.h"

#include "message_router/RouterProperty_p.h"
#include "message_router/RouterTraps_p.h"
#include "message_router/clsMessage.h"
#include "platform/win32/Window.h"

namespace pondmark {

namespace {

// The name of the window that this thread's latest message was for: a thread's messages mostly
// go to the same window, and the name depends on nothing but the handle. Trivially made and
// destroyed, so it is usable while the thread's other per-thread state is torn down.
struct LatestName {
    win32::HWND window { 0 };
    detail::RouterPropertyName name;
};
// Initial-exec, as the window registry's per-thread answers are (see WindowRegistry_p.h).
[[gnu::tls_model("initial-exec")]] thread_local LatestName t_latestName;

const detail::RouterPropertyName& NameOf(win32::HWND window) noexcept
{
    LatestName& latest = t_latestName;
    if (latest.window != window || window == 0)
        latest = LatestName { window, detail::RouterPropertyName(window) };
    return latest.name;
}

}

namespace mdlMessage {

win32::LRESULT RouterWindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam) noexcept
{
    try {
        // The router is looked up afresh for every message: a router may unhook (and be
        // reclaimed) between two messages, so its address is never kept.
        const win32::LONG_PTR address = win32::GetProp(hWnd, NameOf(hWnd).View());
        if (address <= 0) {
            // Only a window whose router has gone with its procedure left in place gets here;
            // the default procedure is the one answer that is never empty.
            return win32::DefWindowProc(hWnd, uMsg, wParam, lParam);
        }
        clsMessage* router = nullptr;
        clsMessage::CopyObject(router, address);
        return router->CallBackWindow(hWnd, uMsg, wParam, lParam);
    } catch (...) {
        // Nothing may leave a window procedure.
        routertraps::ReportRouterProcedureError(hWnd, uMsg);
        return 0;
    }
}

}

}  // namespace pondmark
