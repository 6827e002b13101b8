#include "platform/gui/windows/SystemMessageBox.h"

#include "platform/gui/windows/System_p.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <string>
#include <utility>

namespace pondmark {

namespace gui {

namespace {

// The box of one Show call: the system names it only to a hook on the thread that shows it,
// while the stop that closes it may come from any thread.
struct ShownBox {
    std::mutex mutex;
    ::HWND window { nullptr };
    bool abandoned { false };
    std::int32_t dismissed { runtime::vbOK };

    // Under the lock: a close that finds the box, or a box that finds the close, never both
    // missing each other.
    void CloseIfAbandoned()
    {
        if (window && abandoned)
            ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(dismissed), BN_CLICKED), 0);
    }
};

thread_local ShownBox* t_showing = nullptr;

LRESULT CALLBACK WatchForTheBox(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && t_showing) {
        const std::lock_guard lock(t_showing->mutex);
        if (!t_showing->window) {
            t_showing->window = reinterpret_cast<::HWND>(wParam);
            t_showing->CloseIfAbandoned();
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

struct HookRemover {
    void operator()(::HHOOK hook) const noexcept { ::UnhookWindowsHookEx(hook); }
};

}

std::int32_t SystemMessageBox::Show(const runtime::MessageBoxRequest& request, std::stop_token abandon)
{
    const std::int32_t dismissed = runtime::DismissedAnswer(request.style);
    if (abandon.stop_requested())
        return dismissed;

    ShownBox shown;
    shown.dismissed = dismissed;
    // A box shown while another is up on this thread (from a message the first one's loop
    // dispatched) watches for itself; the outer one's watch comes back after it.
    ShownBox* const outer = std::exchange(t_showing, &shown);
    const std::unique_ptr<std::remove_pointer_t<::HHOOK>, HookRemover> hook(
        ::SetWindowsHookExW(WH_CBT, &WatchForTheBox, nullptr, ::GetCurrentThreadId()));
    const std::stop_callback close(abandon, [&shown] {
        const std::lock_guard lock(shown.mutex);
        shown.abandoned = true;
        shown.CloseIfAbandoned();
    });

    const std::wstring text(request.text.begin(), request.text.end());
    const std::wstring caption(request.caption.begin(), request.caption.end());
    const int answer = ::MessageBoxW(::GetActiveWindow(), text.c_str(), caption.c_str(), static_cast<UINT>(request.style));
    t_showing = outer;

    const std::lock_guard lock(shown.mutex);
    if (shown.abandoned || answer == 0)
        return dismissed;
    return answer;
}

}

}  // namespace pondmark
