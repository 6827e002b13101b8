#include "message_router/clsMessage.h"

#include "message_router/RouterProperty_p.h"
#include "message_router/RouterTraps_p.h"
#include "message_router/SubscriberLink_p.h"
#include "message_router/SubscriptionList_p.h"
#include "message_router/clsMessage_p.h"
#include "message_router/mdlMessage.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/win32/Memory.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace pondmark {

namespace {

// The values of one dispatch: every subscriber receives them by reference, and the window's
// own procedure receives them as the subscribers left them.
struct DispatchValues {
    win32::HWND hWnd;
    win32::UINT uMsg;
    win32::WPARAM wParam;
    win32::LPARAM lParam;
    runtime::Boolean booReturn { runtime::False };
    win32::LRESULT lastResult { 0 };
};

// Marks the router as inside its subscribers' calls, and makes this dispatch's replaced
// procedure the current one, for as long as it lives.
class DispatchScope {
public:
    DispatchScope(runtime::Boolean& inCallBack, win32::LONG_PTR& currentWndProc, win32::LONG_PTR prevWndProc) noexcept
        : m_inCallBack(inCallBack)
        , m_currentWndProc(currentWndProc)
        , m_outerWndProc(std::exchange(currentWndProc, prevWndProc))
    {
        m_inCallBack = runtime::True;
    }
    ~DispatchScope()
    {
        m_currentWndProc = m_outerWndProc;
        m_inCallBack = runtime::False;
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    runtime::Boolean& m_inCallBack;
    win32::LONG_PTR& m_currentWndProc;
    const win32::LONG_PTR m_outerWndProc;
};

// Reads a by-reference argument back; a value that no longer converts is not taken, and its
// error goes to `trapped`.
template<typename Convert, typename Trapped>
void ReadBack(const runtime::Variant& argument, Convert convert, Trapped& trapped) noexcept
{
    try {
        convert(argument);
    } catch (...) {
        // The dispatch keeps its earlier value.
        trapped();
    }
}

// Calls the subscriber by name with the dispatch's values, and takes back what it changed.
// Every error of the call is trapped: a subscriber's fault never reaches the window's caller,
// nor the subscribers after it. Each is reported, once per call, except the call of an object
// that does not answer "CallBackWindow" at all: such an entry simply calls nobody.
void CallSubscriberByName(runtime::Object* subscriber, DispatchValues& values) noexcept
{
    // The message as the subscriber is given it, to name in a report.
    const win32::HWND window = values.hWnd;
    const win32::UINT message = values.uMsg;
    // A call's first error tells what went wrong; a value that does not read back after a
    // failed call is only its echo. Called inside a catch handler.
    bool reported = false;
    const auto trapped = [&]() noexcept {
        if (!std::exchange(reported, true))
            routertraps::ReportSubscriberError(window, message);
    };
    try {
        std::array<runtime::Variant, 5> arguments {
            runtime::Variant::FromI4(values.hWnd),
            runtime::Variant::FromI8(values.uMsg),
            runtime::Variant::FromI8(std::bit_cast<std::int64_t>(std::uint64_t { values.wParam })),
            runtime::Variant::FromI8(values.lParam),
            runtime::Variant::FromBoolean(values.booReturn),
        };
        std::optional<runtime::Variant> result;
        try {
            result = runtime::CallByName(subscriber, "CallBackWindow", arguments);
        } catch (const runtime::RuntimeError& error) {
            // A failed call leaves the last result as it was; what it changed before it
            // failed still counts, as with any by-reference argument.
            if (!runtime::IsMissingOperation(error, "CallBackWindow"))
                trapped();
        } catch (...) {
            trapped();
        }
        ReadBack(arguments[0], [&](const runtime::Variant& v) { values.hWnd = v.ToI4(); }, trapped);
        ReadBack(
            arguments[1],
            [&](const runtime::Variant& v) {
                const std::int64_t number = v.ToI8();
                if (number < 0 || number > std::numeric_limits<win32::UINT>::max())
                    runtime::Raise(runtime::ErrorNumber::Overflow);
                values.uMsg = static_cast<win32::UINT>(number);
            },
            trapped);
        ReadBack(
            arguments[2],
            [&](const runtime::Variant& v) {
                values.wParam = static_cast<win32::WPARAM>(std::bit_cast<std::uint64_t>(v.ToI8()));
            },
            trapped);
        ReadBack(arguments[3], [&](const runtime::Variant& v) { values.lParam = v.ToI8(); }, trapped);
        ReadBack(arguments[4], [&](const runtime::Variant& v) { values.booReturn = v.ToBoolean(); }, trapped);
        if (result)
            ReadBack(*result, [&](const runtime::Variant& v) { values.lastResult = v.ToI8(); }, trapped);
    } catch (...) {
        // Building the arguments failed (out of memory): the subscriber is skipped.
        trapped();
    }
}

// Calls a subscriber with the dispatch's own variables as its by-reference arguments, so what it
// wrote before a failure counts, as it does by name; its errors are trapped and reported the
// same way.
void CallSubscriberDirectly(MessageSubscriber& subscriber, DispatchValues& values) noexcept
{
    // Read before the call, which may change them.
    const win32::HWND window = values.hWnd;
    const win32::UINT message = values.uMsg;
    try {
        values.lastResult =
            subscriber.CallBackWindow(values.hWnd, values.uMsg, values.wParam, values.lParam, values.booReturn);
    } catch (...) {
        // The last result stays as it was.
        routertraps::ReportSubscriberError(window, message);
    }
}

void PinAndCall(detail::SubscriberLink& link, DispatchValues& values) noexcept
{
    // The subscriber may be released on another thread at any moment: it is called only with
    // a reference of the call's own, which its link gives only while it is alive and
    // subscribed. If that reference turns out to be the last, the release happens here, after
    // the call, on the window's thread.
    detail::SubscriberLink::Pin pin = link.TryPin();
    if (!pin)
        return;
    if (pin.typed)
        CallSubscriberDirectly(*pin.typed, values);
    else
        CallSubscriberByName(pin.object.get(), values);
}

// The entry is read before the call only: the subscriber may remove it (and its link with it)
// while it is called, so nothing of it is copied, and nothing of it is used afterwards.
inline void CallSubscriber(const MessageEntry& entry, DispatchValues& values) noexcept
{
    if (!entry.link)
        return;
    detail::SubscriberLink& link = *entry.link;
    if (link.ActsOn(values.uMsg)) {
        PinAndCall(link, values);
        return;
    }
    // What the call would have done, as the subscriber declared; a subscriber that has
    // withdrawn would not have been called at all.
    if (!link.Withdrawn())
        values.lastResult = 0;
}

// The child window that a WM_COMMAND's lParam names; a value that is no 32-bit handle names none.
std::optional<win32::HWND> CommandSender(win32::LPARAM lParam) noexcept
{
    if (lParam < std::numeric_limits<win32::HWND>::min() || lParam > std::numeric_limits<win32::HWND>::max())
        return std::nullopt;
    return static_cast<win32::HWND>(lParam);
}

}

runtime::Boolean detail::clsMessagePrivate::HookWindow(win32::HWND lngWindow) noexcept
{
    try {
        const detail::RouterPropertyName name(lngWindow);
        // A window has one router: a second one would find the router procedure as the one it
        // replaced and pass every message back to itself without end.
        if (win32::GetProp(lngWindow, name.View()) != 0)
            return runtime::False;
        lngHookedWnd = lngWindow;
        // The property first: the router procedure needs it from the window's first message on.
        if (win32::SetProp(lngWindow, name.View(), runtime::ObjPtr(&m_router)))
            m_keptAliveByHook = runtime::Ref<clsMessage>(&m_router);
        lngPrevWndProc = win32::SetWindowLongPtr(lngWindow, win32::GWL_WNDPROC,
                                                 reinterpret_cast<win32::LONG_PTR>(&mdlMessage::RouterWindowProc));
        return lngPrevWndProc != 0 ? runtime::True : runtime::False;
    } catch (...) {
        routertraps::ReportHookError(lngWindow);
        return runtime::False;
    }
}

runtime::Boolean detail::clsMessagePrivate::UnhookWindow() noexcept
{
    try {
        if (lngHookedWnd == 0)
            return runtime::False;
        // After a failed hook there is nothing to put back, and the window keeps its own
        // procedure; a window is never left without one.
        if (lngPrevWndProc != 0)
            (void)win32::SetWindowLongPtr(lngHookedWnd, win32::GWL_WNDPROC, lngPrevWndProc);
        const detail::RouterPropertyName name(lngHookedWnd);
        if (win32::GetProp(lngHookedWnd, name.View()) == runtime::ObjPtr(&m_router))
            (void)win32::RemoveProp(lngHookedWnd, name.View());
        lngPrevWndProc = 0;
        lngHookedWnd = 0;
        m_hookedWindowDestroyed = false;
        // Within CallBackWindow the count outlives the call under way; elsewhere callers hold a
        // protecting reference. Either way this is never the router's last count here.
        if (m_callDepth > 0 && !m_keptAliveUntilCallsEnd)
            m_keptAliveUntilCallsEnd = std::move(m_keptAliveByHook);
        m_keptAliveByHook = nullptr;
        return runtime::True;
    } catch (...) {
        routertraps::ReportUnhookError(lngHookedWnd);
        return runtime::False;
    }
}

const MessageEntry* detail::clsMessagePrivate::FindChildSubscriber(win32::HWND lngChildWindow) const noexcept
{
    for (const MessageEntry& entry : ChildMessageList) {
        if (entry.lngWindow == lngChildWindow && entry.booDeliver != 0)
            return &entry;
    }
    return nullptr;
}

// Counts one call of CallBackWindow. The router must outlive the call: while hooked, the hook's
// count does that (UnhookWindow keeps it until the outermost call ends, and this scope then hands
// it to `keptAlive`); an unhooked router, called directly, takes a count of its own for the call.
class detail::clsMessagePrivate::CallScope {
public:
    CallScope(clsMessagePrivate& state, runtime::Ref<clsMessage>& keptAlive) noexcept
        : m_state(state)
        , m_keptAlive(keptAlive)
    {
        ++m_state.m_callDepth;
        if (!m_state.m_keptAliveByHook)
            m_keptAlive = runtime::Ref<clsMessage>(&m_state.m_router);
    }
    ~CallScope()
    {
        if (--m_state.m_callDepth == 0 && m_state.m_keptAliveUntilCallsEnd)
            m_keptAlive = std::move(m_state.m_keptAliveUntilCallsEnd);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    clsMessagePrivate& m_state;
    runtime::Ref<clsMessage>& m_keptAlive;
};

[[gnu::always_inline]] inline win32::LRESULT detail::clsMessagePrivate::CallBackWindow(
    win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam) noexcept
{
    // Let go after everything else: it may hold the router's last count.
    runtime::Ref<clsMessage> keptAlive;
    try {
        if (booInCallBack != 0) {
            if (win32::InSendMessage()) {
                // The sender waits for an answer: the window's own procedure gives it.
                if (uMsg == win32::WM_DESTROY && hWnd == lngHookedWnd)
                    m_hookedWindowDestroyed = true;
                return win32::CallWindowProc(m_dispatchWndProc, hWnd, uMsg, wParam, lParam);
            }
            // A posted message nobody waits for: it keeps its place and is dispatched once the
            // running dispatch has ended, so no notification is lost to a modal loop.
            m_held.push_back(HeldMessage { hWnd, uMsg, wParam, lParam, m_dispatchWndProc });
            return 0;
        }
        // A subscriber may withdraw the router's last subscription, which lets go of the hook's
        // count; the router must outlive this dispatch all the same.
        const CallScope call(*this, keptAlive);
        // The procedure this message goes on to is the one in place when it came, even if the
        // entries that go now were the last ones and unhook the window.
        const win32::LONG_PTR prevWndProc = lngPrevWndProc;
        if (detail::SubscriberLink::Withdrawals() != m_withdrawalsSeen)
            DropWithdrawnEntries();
        // Messages held earlier are older than this one.
        if (!m_held.empty())
            DispatchHeld();
        const win32::LRESULT result = Dispatch(hWnd, uMsg, wParam, lParam, prevWndProc);
        // DestroyWindow sends WM_DESTROY; a posted one destroys nothing.
        if (uMsg == win32::WM_DESTROY && hWnd == lngHookedWnd && win32::InSendMessage())
            m_hookedWindowDestroyed = true;
        if (m_hookedWindowDestroyed && !booInCallBack)
            ForgetDestroyedWindow(lngHookedWnd);
        if (!m_held.empty())
            DispatchHeld();
        return result;
    } catch (...) {
        // The router's own failure (no memory to hold a message): the window's caller gets 0.
        routertraps::ReportDispatchError(hWnd, uMsg);
        return 0;
    }
}

win32::LRESULT clsMessage::CallBackWindow(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                          win32::LPARAM lParam) noexcept
{
    return m_d->CallBackWindow(hWnd, uMsg, wParam, lParam);
}

// Subscribers may add and remove entries while they are called. The walk visits the entries
// that were there when it began, in their order: an entry added is first called for the next
// message; an entry removed before its turn is not called; and a removal at or before the
// entry being called moves the entries after it down a position, as in a list walked by
// position, so the one that followed is passed over (see detail::SubscriptionList::Walk).
//
// Most messages concern few of the entries: the walk goes only to those that act on the
// message (the routes), and needs the whole list only when a removal has moved positions, a
// subscriber has changed the message, or the message carries a key that no entry has.
template<typename Values>
void detail::clsMessagePrivate::CallMessageList(Values& values) noexcept
{
    detail::SubscriptionList& list = MessageList;
    std::vector<detail::SubscriptionList::Route>& routes = list.RoutesOfThisMessage();
    detail::SubscriptionList::Walk& walk = list.CurrentWalk();
    walk = detail::SubscriptionList::Walk { .active = true, .end = list.End() };
    const struct WalkEnds {
        detail::SubscriptionList::Walk& walk;
        ~WalkEnds() { walk.active = false; }
    } ends { walk };

    bool routed = false;
    try {
        routed = list.Collect(values.uMsg, values.wParam, routes);
    } catch (...) {
        // Out of memory for the routes: the message goes by position.
    }
    if (!routed) {
        CallMessageListByPosition(values, 0);
        return;
    }
    std::uint64_t lastCalled = 0;
    for (const detail::SubscriptionList::Route& route : routes) {
        if (walk.removedAny && list.Removed(route.seq))
            continue;
        walk.cursor = route.seq;
        lastCalled = route.seq;
        const win32::UINT routedMessage = values.uMsg;
        const win32::WPARAM routedWParam = values.wParam;
        PinAndCall(*route.link, values);
        // A subscriber that changed the message changed whom it concerns: the subscribers after
        // it are chosen by what it became.
        if (walk.byPosition || values.uMsg != routedMessage || values.wParam != routedWParam) {
            CallMessageListByPosition(values, list.PositionOf(route.seq) + 1);
            return;
        }
    }
    // The result is the last call's: an entry after the last one called that does not act on
    // the message would have answered 0.
    if (values.booReturn != 0) {
        const std::optional<std::uint64_t> last = list.LastSubscribedBefore(walk.end);
        if (last && *last != lastCalled)
            values.lastResult = 0;
    }
}

template<typename Values>
void detail::clsMessagePrivate::CallMessageListByPosition(Values& values, std::size_t position) noexcept
{
    detail::SubscriptionList& list = MessageList;
    detail::SubscriptionList::Walk& walk = list.CurrentWalk();
    walk.byPosition = true;
    for (; position < walk.end; ++position) {
        // A removed entry holds no position; every other one does, delivering or not.
        const MessageEntry* entry = list.At(position);
        if (entry == nullptr)
            continue;
        if (walk.skips > 0) {
            --walk.skips;
            continue;
        }
        if (entry->booDeliver == 0 || entry->lngSubscriber <= 0)
            continue;
        walk.cursor = list.SeqAt(position);
        // The entry is read before the call only: the subscriber may remove it (and its link
        // with it) while it is called.
        if (list.ActsOn(*entry, values.uMsg, values.wParam)) {
            PinAndCall(*entry->link, values);
            continue;
        }
        // What the call would have done, as the subscriber declared; a subscriber that has
        // withdrawn would not have been called at all.
        if (entry->link && !entry->link->Withdrawn())
            values.lastResult = 0;
    }
}

// Inline in both of its callers: it is the body of every message's dispatch, which a call of
// its own would make measurably dearer.
[[gnu::always_inline]] inline win32::LRESULT detail::clsMessagePrivate::Dispatch(win32::HWND hWnd, win32::UINT uMsg,
                                                                                 win32::WPARAM wParam, win32::LPARAM lParam,
                                                                                 win32::LONG_PTR prevWndProc) noexcept
{
    DispatchValues values { hWnd, uMsg, wParam, lParam };
    {
        // Messages that arrive while subscribers are called are held, and the replaced
        // procedure of this dispatch is the one that nested calls forward to; both are undone
        // on every way out of the block.
        const DispatchScope scope(booInCallBack, m_dispatchWndProc, prevWndProc);
        if (values.uMsg == win32::WM_COMMAND) {
            if (const auto sender = CommandSender(values.lParam)) {
                if (const MessageEntry* child = FindChildSubscriber(*sender); child && child->lngSubscriber > 0)
                    CallSubscriber(*child, values);
            }
        }
        // WM_NOTIFY comes from the window's own thread with a header that the sender keeps alive
        // for the call; one without a header names no sender.
        if (values.uMsg == win32::WM_NOTIFY && values.lParam != 0) {
            win32::NMHDR header {};
            win32::RtlMoveMemory(&header, reinterpret_cast<const void*>(values.lParam), sizeof(header));
            if (const MessageEntry* child = FindChildSubscriber(header.hwndFrom); child && child->lngSubscriber > 0)
                CallSubscriber(*child, values);
        }
        CallMessageList(values);
    }
    if (values.booReturn != 0)
        return values.lastResult;
    try {
        return win32::CallWindowProc(prevWndProc, values.hWnd, values.uMsg, values.wParam, values.lParam);
    } catch (...) {
        // Nothing leaves the router's window procedure, the window's own failures included.
        routertraps::ReportReplacedProcedureError(values.hWnd, values.uMsg);
        return 0;
    }
}

void detail::clsMessagePrivate::DispatchHeld() noexcept
{
    while (!m_held.empty() && booInCallBack == 0) {
        const HeldMessage held = m_held.front();
        m_held.pop_front();
        (void)Dispatch(held.hWnd, held.uMsg, held.wParam, held.lParam, held.prevWndProc);
    }
}

void detail::clsMessagePrivate::ForgetDestroyedWindow(win32::HWND hWnd) noexcept
{
    m_hookedWindowDestroyed = false;
    if (hWnd == 0)
        return;
    std::erase_if(m_held, [hWnd](const HeldMessage& held) { return held.hWnd == hWnd; });
    (void)UnhookWindow();
}

}  // namespace pondmark
