#include "message_router/clsMessage.h"

#include "message_router/RouterProperty_p.h"
#include "message_router/RouterTraps_p.h"
#include "message_router/SubscriberLink_p.h"
#include "platform/win32/MessageQueue.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/win32/Window.h"

#include <algorithm>
#include <vector>

clsMessage::~clsMessage()
{
    ChildMessageList.clear();
    MessageList.clear();
}

namespace {

[[nodiscard]] std::int32_t LiveEntries(const std::vector<MessageEntry>& list) noexcept
{
    return static_cast<std::int32_t>(
        std::ranges::count_if(list, [](const MessageEntry& entry) { return !entry.link || !entry.link->Withdrawn(); }));
}

}

std::int32_t clsMessage::MessageCount() const noexcept
{
    return LiveEntries(MessageList);
}

std::int32_t clsMessage::ChildMessageCount() const noexcept
{
    return LiveEntries(ChildMessageList);
}

clsMessage* clsMessage::MessageClass(win32::HWND lngDesthWnd)
{
    const RouterPropertyName name(lngDesthWnd);
    const win32::LONG_PTR address = win32::GetProp(lngDesthWnd, name.View());
    if (address <= 0)
        return nullptr;
    clsMessage* router = nullptr;
    CopyObject(router, address);
    return router;
}

runtime::Boolean clsMessage::AddMessage(runtime::Object* objDest, win32::HWND lngDesthWnd, runtime::Boolean booMessage)
{
    auto link = SubscriberLink::For(objDest, dynamic_cast<MessageSubscriber*>(objDest));
    link->NoteWindow(lngDesthWnd);
    if (!AppendEntry(lngDesthWnd, runtime::ObjPtr(objDest), booMessage, std::move(link), MessageList, true))
        return runtime::False;
    if (MessageList.size() == 1)
        (void)HookWindow(lngDesthWnd);
    return runtime::True;
}

runtime::Boolean clsMessage::DeleteMessage(runtime::Object* objDest, win32::HWND lngDesthWnd)
{
    // Unhooking gives back the count that the hook held; that may have been the last one.
    const runtime::Ref<clsMessage> protector(this);
    if (!RemoveEntry(lngDesthWnd, runtime::ObjPtr(objDest), MessageList, true))
        return runtime::False;
    if (MessageList.empty())
        (void)UnhookWindow();
    return runtime::True;
}

runtime::Boolean clsMessage::DeleteChildMessage(runtime::Object* objDest, win32::HWND lngDesthWnd)
{
    return RemoveEntry(lngDesthWnd, runtime::ObjPtr(objDest), ChildMessageList, false);
}

runtime::Boolean clsMessage::AddChildMessage(runtime::Object* objDest, win32::HWND lngDestChildhWnd,
                                             runtime::Boolean booMessage)
{
    auto link = SubscriberLink::For(objDest, dynamic_cast<MessageSubscriber*>(objDest));
    link->NoteWindow(lngHookedWnd);
    return AppendEntry(lngDestChildhWnd, runtime::ObjPtr(objDest), booMessage, std::move(link), ChildMessageList,
                       false);
}

void clsMessage::Withdraw(const runtime::Object* objDest) noexcept
{
    try {
        // The routers are their windows' threads' alone: each is told to drop the entries
        // itself, with a message that means nothing to the window.
        for (const win32::HWND window : SubscriberLink::Withdraw(objDest))
            (void)win32::PostMessage(window, win32::WM_NULL, 0, 0);
    } catch (...) {
        // Out of memory while gathering the windows: the entries call nobody all the same and
        // go with their routers' next messages.
        routertraps::ReportWithdrawalError();
    }
}

void clsMessage::DropWithdrawnEntries() noexcept
{
    // Read before the walk: a withdrawal that the walk misses moves the number again.
    m_withdrawalsSeen = SubscriberLink::Withdrawals();
    const auto withdrawn = [](const MessageEntry& entry) { return entry.link && entry.link->Withdrawn(); };
    std::erase_if(ChildMessageList, withdrawn);
    if (std::erase_if(MessageList, withdrawn) != 0 && MessageList.empty())
        (void)UnhookWindow();
}

runtime::Boolean clsMessage::AppendEntry(win32::HWND lngWindow, std::intptr_t lngSubscriber, runtime::Boolean booDeliver,
                                         std::shared_ptr<SubscriberLink> link, std::vector<MessageEntry>& list,
                                         bool booMessageList)
{
    for (const MessageEntry& entry : list) {
        // MessageList serves one window only; ChildMessageList has one entry per child window.
        if (booMessageList ? entry.lngWindow != lngWindow : entry.lngWindow == lngWindow)
            return runtime::False;
    }
    list.push_back(MessageEntry { lngSubscriber, lngWindow, booDeliver, std::move(link) });
    return runtime::True;
}

runtime::Boolean clsMessage::RemoveEntry(win32::HWND lngWindow, std::intptr_t lngSubscriber,
                                         std::vector<MessageEntry>& list, bool booMessageList)
{
    // MessageList entries go by subscriber, ChildMessageList entries by child window.
    const auto removed = std::erase_if(list, [&](const MessageEntry& entry) {
        return booMessageList ? entry.lngSubscriber == lngSubscriber : entry.lngWindow == lngWindow;
    });
    return removed != 0 ? runtime::True : runtime::False;
}
