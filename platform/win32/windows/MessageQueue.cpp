#include "platform/win32/MessageQueue.h"

#include "platform/win32/Dispatch_p.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Window.h"
#include "platform/win32/windows/SystemHeaders_p.h"
#include "platform/win32/windows/SystemMessages_p.h"
#include "platform/win32/windows/ThreadOwned_p.h"
#include "platform/win32/windows/WindowTable_p.h"
#include "platform/win32/windows/WindowThread_p.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// The system's own message queues. What the layer adds: its messages are translated on the way
// out (SystemMessages_p.h), the layer's InSendMessage, and posts beyond the system's limit of a
// queue, which are kept and handed on in their order instead of being lost.

namespace pondmark {

namespace win32 {

using detail::SystemWindow;
using detail::Windows;

namespace {

thread_local bool t_inSendMessage = false;

// Restores the calling thread's InSendMessage answer when a nested call ends, however it ends.
class InSendScope {
public:
    explicit InSendScope(bool sent) noexcept : m_previous(std::exchange(t_inSendMessage, sent)) { }
    InSendScope(const InSendScope&) = delete;
    InSendScope& operator=(const InSendScope&) = delete;
    ~InSendScope() { t_inSendMessage = m_previous; }

private:
    bool m_previous;
};

// The system refuses a post to a queue that holds 10,000 posted messages already
// (ERROR_NOT_ENOUGH_QUOTA); the layer promises that every post arrives. Such posts wait here,
// per thread, and every later post to that thread waits behind them so that the order holds;
// the receiving thread moves them into its queue as it takes messages (its queue is full, so
// it is not asleep in GetMessage meanwhile).
struct Overflow {
    std::mutex mutex;
    std::map<DWORD, std::deque<::MSG>> waiting;
    std::atomic<int> threadsWaiting { 0 };
};

Overflow& TheOverflow()
{
    // Never destroyed: workers may still post while the process ends.
    static Overflow& overflow = *new Overflow;
    return overflow;
}

[[nodiscard]] bool Post(DWORD thread, const ::MSG& message)
{
    auto& overflow = TheOverflow();
    const auto post = [&] {
        return message.hwnd != nullptr ? PostMessageW(message.hwnd, message.message, message.wParam, message.lParam)
                                       : PostThreadMessageW(thread, message.message, message.wParam, message.lParam);
    };
    if (overflow.threadsWaiting.load(std::memory_order_acquire) == 0) {
        if (post())
            return true;
        if (::GetLastError() != ERROR_NOT_ENOUGH_QUOTA)
            return false;
    }
    std::lock_guard lock(overflow.mutex);
    auto& queue = overflow.waiting[thread];
    if (queue.empty()) {
        // Tried again under the lock: the receiver may have made room meanwhile.
        if (post())
            return true;
        if (::GetLastError() != ERROR_NOT_ENOUGH_QUOTA)
            return false;
        overflow.threadsWaiting.fetch_add(1, std::memory_order_release);
    }
    queue.push_back(message);
    return true;
}

// Moves what waits for the calling thread into its queue, as far as there is room.
void MoveOverflowIn()
{
    auto& overflow = TheOverflow();
    if (overflow.threadsWaiting.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard lock(overflow.mutex);
    const auto found = overflow.waiting.find(::GetCurrentThreadId());
    if (found == overflow.waiting.end())
        return;
    auto& queue = found->second;
    while (!queue.empty()) {
        const ::MSG& message = queue.front();
        const BOOL posted = message.hwnd != nullptr
                                ? PostMessageW(message.hwnd, message.message, message.wParam, message.lParam)
                                : PostThreadMessageW(::GetCurrentThreadId(), message.message, message.wParam, message.lParam);
        if (!posted && ::GetLastError() == ERROR_NOT_ENOUGH_QUOTA)
            return;
        queue.pop_front();  // posted, or its window has gone since
    }
    overflow.waiting.erase(found);
    overflow.threadsWaiting.fetch_sub(1, std::memory_order_release);
}

[[nodiscard]] MSG LayerMessage(const ::MSG& raw) noexcept
{
    return MSG { detail::LayerWindow(raw.hwnd), raw.message, raw.wParam, raw.lParam, raw.time };
}

// The timers that SetTimer made for window 0, on each thread, with their procedures.
using TimerMap = std::map<UINT_PTR, TIMERPROC>;
detail::ThreadOwned<TimerMap>& TimersOfThreads()
{
    // Never destroyed: threads end after the static destructors too.
    static auto& timers = *new detail::ThreadOwned<TimerMap>;
    return timers;
}

}

namespace detail {

std::map<UINT_PTR, TIMERPROC>& ThreadTimers()
{
    return TimersOfThreads().Get();
}

LRESULT CallProcedure(WNDPROC procedure, Delivery delivery, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const InSendScope scope(delivery == Delivery::Sent);
    return procedure(window, message, wParam, lParam);
}

void CallTimerProcedure(TIMERPROC procedure, HWND window, UINT_PTR id, DWORD time)
{
    const InSendScope scope(false);
    procedure(window, WM_TIMER, id, time);
}

bool PrepareForDelivery(MSG& msg, bool take)
{
    if (IsSystemNotification(msg.message))
        return TranslateSystemNotification(msg, take);
    if (msg.message == kSetTimerRequest || msg.message == kKillTimerRequest || msg.message == kDestroyRequest) {
        if (take)
            (void)HandleWindowThreadRequest(SystemWindow(msg.hwnd), msg.message, msg.wParam, msg.lParam);
        return false;
    }
    if (msg.message == WM_TIMER) {
        // The layer keeps the procedure (the system's timer procedures have the system's
        // signature); a timer it no longer knows was killed after this expiry was queued.
        if (msg.hwnd == 0) {
            const auto& timers = detail::ThreadTimers();
            const auto found = timers.find(msg.wParam);
            if (found == timers.end())
                return msg.lParam != 0;  // a foreign timer with a procedure of the system's
            msg.lParam = reinterpret_cast<LPARAM>(found->second);
            return true;
        }
        if (Windows().Find(msg.hwnd)) {
            const auto procedure = Windows().Timer(msg.hwnd, msg.wParam);
            if (!procedure)
                return false;
            msg.lParam = reinterpret_cast<LPARAM>(*procedure);
        }
        return true;
    }
    // A message queued for a window that has been destroyed since: the layer drops a window's
    // queued messages with it.
    return msg.hwnd == 0 || ::IsWindow(SystemWindow(msg.hwnd));
}

}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    DWORD thread = ::GetCurrentThreadId();
    if (window != 0) {
        thread = GetWindowThreadProcessId(SystemWindow(window), nullptr);
        if (thread == 0)
            return FALSE;
    }
    try {
        return Post(thread, ::MSG { SystemWindow(window), message, wParam, lParam, 0, {} }) ? TRUE : FALSE;
    } catch (...) {
        // The posts kept beyond the system's queue found no memory: the post fails, and says so.
        ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Not the system's answer for every handle: some numbers that are no window mean all
    // windows to the system (HWND_BROADCAST), or answer anyway under Wine.
    if (window == 0 || !::IsWindow(SystemWindow(window)))
        return 0;
    return SendMessageW(SystemWindow(window), message, wParam, lParam);
}

BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (msg == nullptr)
        return -1;
    for (;;) {
        MoveOverflowIn();
        ::MSG raw {};
        const BOOL got = GetMessageW(&raw, SystemWindow(window), filterMin, filterMax);
        if (got == -1)
            return -1;
        *msg = LayerMessage(raw);
        if (got == 0)
            return 0;
        if (detail::PrepareForDelivery(*msg))
            return 1;
    }
}

BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (msg == nullptr)
        return FALSE;
    const bool take = (removeFlags & PM_REMOVE) != 0;
    for (;;) {
        MoveOverflowIn();
        ::MSG raw {};
        if (!PeekMessageW(&raw, SystemWindow(window), filterMin, filterMax, removeFlags))
            return FALSE;
        *msg = LayerMessage(raw);
        // A message that is only looked at is translated without being carried out: it is
        // carried out once, when it is taken (a lookup's completion that a look had carried
        // out would be dropped when taken, and so lost).
        if (detail::PrepareForDelivery(*msg, take))
            return 1;
        if (take)
            continue;
        // Dropped: it is taken now, and carried out as a dropped message is (a request runs, a
        // close that must wait for unread bytes is noted), so that the next look goes on.
        ::MSG dropped {};
        if (!PeekMessageW(&dropped, raw.hwnd, raw.message, raw.message, PM_REMOVE))
            continue;
        MSG again = LayerMessage(dropped);
        if (detail::PrepareForDelivery(again, true)) {
            // NOTE: its socket's state changed between the look and the take (a rare race):
            // it is delivered after all, behind what is queued, rather than lost.
            (void)Post(::GetCurrentThreadId(), ::MSG { SystemWindow(again.hwnd), again.message, again.wParam,
                                                       again.lParam, again.time, {} });
        }
    }
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (msg == nullptr)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        const auto procedure = reinterpret_cast<TIMERPROC>(msg->lParam);
        const bool own = msg->hwnd == 0 || GetWindowThreadId(msg->hwnd) == ::GetCurrentThreadId();
        if (own && Windows().IsKnownTimerProcedure(procedure))
            detail::CallTimerProcedure(procedure, msg->hwnd, msg->wParam, msg->time);
        return 0;
    }
    if (msg->hwnd == 0)
        return 0;
    if (const auto record = Windows().Find(msg->hwnd)) {
        if (record->threadId != ::GetCurrentThreadId() || !::IsWindow(SystemWindow(msg->hwnd)))
            return 0;
        return detail::CallProcedure(record->procedure.load(), detail::Delivery::Posted, msg->hwnd, msg->message,
                                     msg->wParam, msg->lParam);
    }
    // A window that is not the layer's (a dialog of the system's, say) is the system's affair.
    const ::MSG raw { SystemWindow(msg->hwnd), msg->message, msg->wParam, msg->lParam, msg->time, {} };
    detail::MarkNextCallPosted();
    return DispatchMessageW(&raw);
}

void PostQuitMessage(int exitCode)
{
    ::PostQuitMessage(exitCode);
}

BOOL InSendMessage()
{
    return t_inSendMessage ? TRUE : FALSE;
}

int RemovePostedMessages(HWND window, UINT message, WPARAM wParam)
{
    if (window == 0 || GetWindowThreadId(window) != ::GetCurrentThreadId())
        return 0;
    // The system removes by window and number only: the others of that number are taken out
    // too and put back behind the queue, in their order.
    std::vector<::MSG> kept;
    int dropped = 0;
    ::MSG raw {};
    while (PeekMessageW(&raw, SystemWindow(window), message, message, PM_REMOVE | PM_NOYIELD)) {
        if (raw.wParam == wParam)
            ++dropped;
        else
            kept.push_back(raw);
    }
    for (const ::MSG& again : kept)
        (void)Post(::GetCurrentThreadId(), again);
    return dropped;
}

}

}  // namespace pondmark
