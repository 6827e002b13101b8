#include "message_router/mdlMessage.h"

#include "message_router/RouterProperty_p.h"
#include "message_router/clsMessage.h"
#include "platform/win32/Window.h"

namespace mdlMessage {

win32::LRESULT RouterWindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam) noexcept
{
    try {
        // The router is looked up afresh for every message: a router may unhook (and be
        // reclaimed) between two messages, so its address is never kept.
        const RouterPropertyName name(hWnd);
        const win32::LONG_PTR address = win32::GetProp(hWnd, name.View());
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
        return 0;
    }
}

}
