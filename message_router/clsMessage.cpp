#include "message_router/clsMessage.h"

#include "message_router/RouterProperty_p.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/win32/Window.h"

clsMessage::~clsMessage()
{
    ChildMessageList.clear();
    MessageList.clear();
}

std::int32_t clsMessage::MessageCount() const noexcept
{
    return static_cast<std::int32_t>(MessageList.size());
}

std::int32_t clsMessage::ChildMessageCount() const noexcept
{
    return static_cast<std::int32_t>(ChildMessageList.size());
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
    if (!AppendEntry(lngDesthWnd, runtime::ObjPtr(objDest), booMessage, dynamic_cast<MessageSubscriber*>(objDest),
                     MessageList, true))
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
    return AppendEntry(lngDestChildhWnd, runtime::ObjPtr(objDest), booMessage,
                       dynamic_cast<MessageSubscriber*>(objDest), ChildMessageList, false);
}

runtime::Boolean clsMessage::AppendEntry(win32::HWND lngWindow, std::intptr_t lngSubscriber, runtime::Boolean booDeliver,
                                         MessageSubscriber* typedSubscriber, std::vector<MessageEntry>& list,
                                         bool booMessageList)
{
    for (const MessageEntry& entry : list) {
        // MessageList serves one window only; ChildMessageList has one entry per child window.
        if (booMessageList ? entry.lngWindow != lngWindow : entry.lngWindow == lngWindow)
            return runtime::False;
    }
    list.push_back(MessageEntry { lngSubscriber, lngWindow, booDeliver, typedSubscriber });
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
