#include "message_router/clsMessage.h"

#include "message_router/RouterProperty_p.h"
#include "message_router/RouterTraps_p.h"
#include "message_router/SubscriberLink_p.h"
#include "message_router/SubscriptionList_p.h"
#include "message_router/clsMessage_p.h"
#include "platform/win32/MessageQueue.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/win32/Window.h"

#include <algorithm>
#include <vector>

namespace pondmark {

clsMessage::clsMessage() : m_d(std::make_unique<detail::clsMessagePrivate>(*this)) { }

clsMessage::~clsMessage()
{
    m_d->ChildMessageList.clear();
    m_d->MessageList.Clear();
}

detail::clsMessagePrivate::clsMessagePrivate(clsMessage& router) : m_router(router) { }

detail::clsMessagePrivate::~clsMessagePrivate() = default;

bool clsMessage::Dispatching() const noexcept
{
    return m_d->booInCallBack != 0;
}

std::int32_t clsMessage::MessageCount() const noexcept
{
    return m_d->MessageList.CountSubscribed();
}

std::int32_t clsMessage::ChildMessageCount() const noexcept
{
    return static_cast<std::int32_t>(std::ranges::count_if(
        m_d->ChildMessageList, [](const MessageEntry& entry) { return !entry.link || !entry.link->Withdrawn(); }));
}

clsMessage* clsMessage::MessageClass(win32::HWND lngDesthWnd)
{
    const detail::RouterPropertyName name(lngDesthWnd);
    const win32::LONG_PTR address = win32::GetProp(lngDesthWnd, name.View());
    if (address <= 0)
        return nullptr;
    clsMessage* router = nullptr;
    CopyObject(router, address);
    return router;
}

runtime::Boolean clsMessage::AddMessage(runtime::Object* objDest, win32::HWND lngDesthWnd, runtime::Boolean booMessage)
{
    detail::SubscriptionList& list = m_d->MessageList;
    // MessageList serves one window only.
    if (!list.Empty() && list.Window() != lngDesthWnd)
        return runtime::False;
    auto link = detail::SubscriberLink::For(objDest, dynamic_cast<MessageSubscriber*>(objDest));
    link->NoteWindow(lngDesthWnd);
    (void)list.Append(MessageEntry { runtime::ObjPtr(objDest), lngDesthWnd, booMessage, std::move(link) });
    if (list.Size() == 1)
        (void)m_d->HookWindow(lngDesthWnd);
    return runtime::True;
}

runtime::Boolean clsMessage::DeleteMessage(runtime::Object* objDest, [[maybe_unused]] win32::HWND lngDesthWnd)
{
    // Unhooking gives back the count that the hook held; that may have been the last one.
    const runtime::Ref<clsMessage> protector(this);
    detail::SubscriptionList& list = m_d->MessageList;
    if (list.RemoveSubscriber(runtime::ObjPtr(objDest)) == 0)
        return runtime::False;
    list.Compact();
    if (list.Empty())
        (void)m_d->UnhookWindow();
    return runtime::True;
}

runtime::Boolean clsMessage::DeleteChildMessage([[maybe_unused]] runtime::Object* objDest, win32::HWND lngDesthWnd)
{
    return m_d->RemoveChildEntry(lngDesthWnd);
}

runtime::Boolean clsMessage::AddChildMessage(runtime::Object* objDest, win32::HWND lngDestChildhWnd,
                                             runtime::Boolean booMessage)
{
    auto link = detail::SubscriberLink::For(objDest, dynamic_cast<MessageSubscriber*>(objDest));
    link->NoteWindow(m_d->lngHookedWnd);
    return m_d->AppendChildEntry(lngDestChildhWnd, runtime::ObjPtr(objDest), booMessage, std::move(link));
}

void clsMessage::SetKey(runtime::Object* objDest, win32::UINT uMsg, std::optional<win32::WPARAM> key)
{
    m_d->MessageList.SetKey(runtime::ObjPtr(objDest), uMsg, key);
}

void clsMessage::Withdraw(const runtime::Object* objDest) noexcept
{
    try {
        // The routers are their windows' threads' alone: each is told to drop the entries
        // itself, with a message that means nothing to the window.
        for (const win32::HWND window : detail::SubscriberLink::Withdraw(objDest))
            (void)win32::PostMessage(window, win32::WM_NULL, 0, 0);
    } catch (...) {
        // Out of memory while gathering the windows: the entries call nobody all the same and
        // go with their routers' next messages.
        routertraps::ReportWithdrawalError();
    }
}

void detail::clsMessagePrivate::DropWithdrawnEntries() noexcept
{
    // Read before the walk: a withdrawal that the walk misses moves the number again.
    m_withdrawalsSeen = detail::SubscriberLink::Withdrawals();
    std::erase_if(ChildMessageList, [](const MessageEntry& entry) { return entry.link && entry.link->Withdrawn(); });
    try {
        if (MessageList.RemoveWithdrawn() == 0)
            return;
        MessageList.Compact();
    } catch (...) {
        // Out of memory: the entries stay, calling nobody, until a later message.
        return;
    }
    if (MessageList.Empty())
        (void)UnhookWindow();
}

runtime::Boolean detail::clsMessagePrivate::AppendChildEntry(win32::HWND lngWindow, std::intptr_t lngSubscriber,
                                                             runtime::Boolean booDeliver, std::shared_ptr<SubscriberLink> link)
{
    // One entry per child window.
    for (const MessageEntry& entry : ChildMessageList) {
        if (entry.lngWindow == lngWindow)
            return runtime::False;
    }
    ChildMessageList.push_back(MessageEntry { lngSubscriber, lngWindow, booDeliver, std::move(link) });
    return runtime::True;
}

runtime::Boolean detail::clsMessagePrivate::RemoveChildEntry(win32::HWND lngWindow)
{
    // ChildMessageList entries go by child window, whoever their subscriber.
    const auto removed = std::erase_if(ChildMessageList, [&](const MessageEntry& entry) { return entry.lngWindow == lngWindow; });
    return removed != 0 ? runtime::True : runtime::False;
}

}  // namespace pondmark
