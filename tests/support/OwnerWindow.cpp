#include "tests/support/OwnerWindow.h"

#include "platform/win32/Window.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pondmark {

namespace testsupport {

namespace {

// The references that Route keeps, by window: a component may be routed on one thread and
// its window destroyed on another.
struct Routes {
    std::mutex mutex;
    std::map<win32::HWND, std::vector<runtime::Ref<clsWinSock>>> byWindow;
};

Routes& TheRoutes()
{
    static Routes routes;
    return routes;
}

}

OwnerWindow::OwnerWindow() : m_window(win32::CreateWindow())
{
    if (m_window == 0)
        throw std::runtime_error("CreateWindow failed");
}

OwnerWindow::~OwnerWindow()
{
    std::vector<runtime::Ref<clsWinSock>> components;
    {
        auto& routes = TheRoutes();
        std::lock_guard lock(routes.mutex);
        if (auto it = routes.byWindow.find(m_window); it != routes.byWindow.end()) {
            components = std::move(it->second);
            routes.byWindow.erase(it);
        }
    }
    // Released outside the lock: a component's last release may close its socket.
    components.clear();
    (void)win32::DestroyWindow(m_window);
}

void OwnerWindow::Own(clsWinSock& component) const
{
    component.Owner(m_window);
}

void OwnerWindow::Route(const runtime::Ref<clsWinSock>& component)
{
    component->Owner(m_window);
    auto& routes = TheRoutes();
    std::lock_guard lock(routes.mutex);
    routes.byWindow[m_window].push_back(component);
}

void OwnerWindow::Unroute(const runtime::Ref<clsWinSock>& component)
{
    // Declared outside the locked block, so that a last reference is let go only after the mutex
    // is free.
    runtime::Ref<clsWinSock> last;
    {
        auto& routes = TheRoutes();
        std::lock_guard lock(routes.mutex);
        auto& list = routes.byWindow[m_window];
        auto it = std::find(list.begin(), list.end(), component);
        // A component that isn't routed is left alone; one routed twice has one entry removed per
        // call.
        if (it != list.end()) {
            last = std::move(*it);
            list.erase(it);
        }
    }
}

}

}  // namespace pondmark
