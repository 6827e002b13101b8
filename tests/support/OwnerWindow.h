#pragma once

// A real window on the calling thread, to be the Owner of socket components: a component puts
// the message router on it, and the router hands the window's messages to the component.

#include "platform/runtime/Object.h"
#include "platform/win32/Win32Types.h"
#include "socket/clsWinSock.h"

namespace pondmark {

namespace testsupport {

class OwnerWindow {
public:
    OwnerWindow();
    // Releases the components still routed to the window, then destroys the window.
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    [[nodiscard]] win32::HWND Handle() const noexcept { return m_window; }
    // Sets the component's Owner to this window; the caller keeps the component alive.
    void Own(clsWinSock& component) const;
    // Sets the component's Owner to this window and keeps a counted reference until Unroute,
    // so that the component goes before the window does.
    void Route(const runtime::Ref<clsWinSock>& component);
    void Unroute(const runtime::Ref<clsWinSock>& component);

private:
    win32::HWND m_window { 0 };
};

}

}  // namespace pondmark
