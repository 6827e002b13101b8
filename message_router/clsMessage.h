#pragma once

// clsMessage, the window message router: it takes over one window's procedure and passes each
// of that window's messages to subscribed objects, calling them by name ("CallBackWindow"),
// before the window's own procedure sees the message. The class also carries small word and
// byte helpers that use no router state.
//
// Threads: a router belongs to the thread that owns its window. AddMessage, DeleteMessage,
// AddChildMessage, DeleteChildMessage and CallBackWindow run on that thread only; no lock is
// taken. The static helpers (CopyObject, HIBYTE ... LOWORD) may be called on any thread;
// MessageClass too, but the router it finds may be used only on its window's thread.
//
// Finding a router: a hooked router sets a property of its window whose name is the decimal
// text of the window's handle ("1312450", "-42") and whose value is the router's address.
// MessageClass reads it. A window has at most one router: a second router's hook on a window
// that already has one fails.
//
// Lifetime. A router is a counted object (create it with runtime::MakeRef<clsMessage>()).
//  - While its window's property names it (from the first AddMessage that hooks, or tries to
//    hook, until the DeleteMessage that empties MessageList), the router holds one counted
//    reference to itself, so it can never be freed while the window may still reach it.
//  - MessageClass hands out an uncounted pointer: use it at once, keep it no longer than the
//    current call, and never release it.
//  - Whoever creates a router holds it with the Ref that MakeRef returned and simply lets that
//    Ref go when it is done (right after AddMessage, if it wants): the hook keeps the router
//    alive from then on. Never leave a count behind (an AddRef without its Release), and never
//    empty a counted reference with CopyObject: either leaks the router.
//  - An unhooked router that nothing holds is reclaimed; one that a caller still holds stays
//    usable and may hook a window again with a new first AddMessage.
// So a subscriber does, to subscribe and to withdraw:
//      clsMessage* router = clsMessage::MessageClass(hWnd);
//      runtime::Ref<clsMessage> created;
//      if (!router) { created = runtime::MakeRef<clsMessage>(); router = created.get(); }
//      (void)router->AddMessage(this, hWnd, runtime::True);
//  and later
//      if (clsMessage* router = clsMessage::MessageClass(hWnd))
//          (void)router->DeleteMessage(this, hWnd);
//  which leaves every router's count as it found it, and frees the router once the window's
//  last subscriber has gone.
//
// Subscribers are held by their address, uncounted: a subscriber must withdraw before it goes
// away; the router cannot notice that it has gone. On its window's thread it withdraws with
// DeleteMessage (and DeleteChildMessage); on any other thread with Withdraw, which a subscriber
// whose last reference may be dropped anywhere calls from its release. A subscriber is called
// only while a counted reference holds it: for each call the router takes one more reference,
// and never from 0, so a subscriber whose release has begun on another thread is passed over
// and, if a call is under way when another thread drops what it thought the last reference,
// the release happens when that call returns, on the window's thread.
//
// The subscriber contract. For each message the router calls
//      subscriber->Invoke("CallBackWindow", arguments)
// with five arguments, by reference (the callee may change them, and later subscribers and the
// window's own procedure receive the changed values):
//      arguments[0]  hWnd       VT_I4    the window handle
//      arguments[1]  uMsg       VT_I8    the message number (0 to 4294967295)
//      arguments[2]  wParam     VT_I8    the bits of the pointer-wide unsigned wParam
//      arguments[3]  lParam     VT_I8    the pointer-wide signed lParam
//      arguments[4]  booReturn  VT_BOOL  False on entry to the first subscriber
// and reads them back with the run-time's numeric conversions (so a subscriber may store any
// numeric type); an argument that no longer converts keeps its earlier value. The returned
// Variant is converted to a pointer-wide integer (Empty gives 0). If booReturn is set (not 0)
// once the last subscriber has returned, the message's result is the value that the latest
// completed subscriber call returned, and the window's own procedure does not see the message;
// otherwise the message goes on to the window's own procedure, which gives the result.
//
// Errors. Any error of a subscriber call (no such operation, a run-time error, a result or an
// argument that does not convert, any C++ exception) is trapped: the last result stays as it
// was, the next subscriber is called, the window's own procedure gets the message as usual,
// and the error never reaches the window's caller. A trapped error is not dropped: it is
// reported through the run time's error report service (platform/runtime/ErrorReport.h), once
// per failed call, as "CallBackWindow of a subscriber of window 0x..., message N" (the window
// and the message as the subscriber was given them), on the window's thread, before the next
// subscriber is called. The one error that is not reported is the call of an object that does
// not answer "CallBackWindow" by name at all (runtime::IsMissingOperation): such an entry is
// a subscription that calls nobody, not a failure. An operation named CallBackWindow that
// itself raises ObjectDoesNotSupportMethod for some other call is reported.
// The router traps and reports its own failures the same way (out of memory holding a posted
// message, hooking, unhooking), and so it does with an exception from the window procedure it
// replaced: nothing leaves the router's window procedure, and the message's result is then 0.
// A subscriber that also implements MessageSubscriber (MessageSubscriber.h) is called through
// that interface instead, with the dispatch's own variables as the by-reference arguments: the
// same operation and the same outcome, without the variants. The router looks the interface up
// when the entry is made. Such a subscriber may also declare the messages it acts on
// (MessageSubscriber::MessagesActedOn); for any other message the router makes no call and takes
// 0 as its result, which is what the call would have given.
//
// Re-entry. While a router is dispatching a message (calling its subscribers):
//  - a message SENT to the window (SendMessage, win32::InSendMessage() is TRUE) goes straight to
//    the window's own procedure, reaching no subscriber, and its result is returned;
//  - a POSTED message (a socket notification, a WM_TIMER, ... taken from the queue by a modal
//    loop that a subscriber runs) is held and dispatched in full, in the order of arrival, as
//    soon as the running dispatch has ended. Its result is 0 when it is held.
// A message that arrives while the window's own procedure handles a message (after the
// subscribers) is dispatched at once, as usual.
//
// A destroyed window takes its hook with it: once the router has handled the WM_DESTROY that
// DestroyWindow sends, it lets go of the window (its subscription lists stay as they are), and
// a router that nothing else holds is then reclaimed. A posted WM_DESTROY changes nothing.

#include "message_router/MessageSubscriber.h"
#include "platform/Export.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/Memory.h"
#include "platform/win32/Win32Types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace pondmark {

namespace detail {
class SubscriberLink;
class clsMessagePrivate;
}

// One subscription.
struct MessageEntry {
    // The subscriber's address, not counted.
    std::intptr_t lngSubscriber { 0 };
    // MessageList: the window the router serves; ChildMessageList: the child control's window.
    win32::HWND lngWindow { 0 };
    // 0: the entry is counted and blocks duplicates, but receives nothing.
    runtime::Boolean booDeliver { runtime::False };
    // How the dispatch reaches the subscriber: shared by all its entries, and emptied when it
    // withdraws from another thread (see Withdraw).
    std::shared_ptr<detail::SubscriberLink> link;
};

class PONDMARK_EXPORT clsMessage final : public runtime::Object {
public:
    clsMessage();

    // Stores the address lngObjPtr into objDst as it is, with a raw memory copy: the object
    // that objDst pointed to is not released and the object at lngObjPtr is not counted.
    // lngObjPtr is 0 (objDst becomes empty) or the address of a live object of type T.
    template<typename T>
        requires std::is_base_of_v<runtime::Object, T>
    static void CopyObject(T*& objDst, std::intptr_t lngObjPtr) noexcept
    {
        static_assert(sizeof(objDst) == sizeof(lngObjPtr));
        win32::RtlMoveMemory(&objDst, &lngObjPtr, sizeof(lngObjPtr));
    }

    // Bits 8 to 15 of lngDWORD (0x01FF gives 1, 0xFF80 gives 255, -1 gives 255).
    [[nodiscard]] static std::uint8_t HIBYTE(std::int32_t lngDWORD) noexcept;
    // Bits 0 to 7 of lngDWORD.
    [[nodiscard]] static std::uint8_t LOBYTE(std::int32_t lngDWORD) noexcept;
    // The 16-bit word with these bytes, read as a signed 16-bit number: -32768 to 32767.
    [[nodiscard]] static std::int32_t MAKEWORD(std::uint8_t bytLow, std::uint8_t bytHi) noexcept;
    // lngHi's low 16 bits above lngLow's low 16 bits. Raises runtime::ErrorNumber::Overflow when
    // lngHi is outside -32768 to 32767.
    [[nodiscard]] static std::int32_t MAKELONG(std::int32_t lngLow, std::int32_t lngHi);
    // Bits 16 to 31 (HIWORD) or 0 to 15 (LOWORD) of lngLONG, read as a signed 16-bit number.
    // Pointer-wide so that a message's lParam can be passed as it is; bits above 31 play no part.
    [[nodiscard]] static std::int32_t HIWORD(std::intptr_t lngLONG) noexcept;
    [[nodiscard]] static std::int32_t LOWORD(std::intptr_t lngLONG) noexcept;

    // The live subscriptions of MessageList and of ChildMessageList: an entry whose subscriber
    // has withdrawn (released inside a dispatch, or on another thread) is no longer counted,
    // although the router drops it only between two of its window's messages.
    [[nodiscard]] std::int32_t MessageCount() const noexcept;
    [[nodiscard]] std::int32_t ChildMessageCount() const noexcept;

    // The router that serves lngDesthWnd, or nullptr. The pointer is not counted (see Lifetime).
    [[nodiscard]] static clsMessage* MessageClass(win32::HWND lngDesthWnd);

    // Subscribes objDest to every message of lngDesthWnd. False, changing nothing, when
    // MessageList holds entries for another window. The first entry hooks the window; True
    // reports the entry, not the hook (a hook that fails leaves the entry in place). The same
    // object may subscribe more than once and is then called once per entry.
    runtime::Boolean AddMessage(runtime::Object* objDest, win32::HWND lngDesthWnd, runtime::Boolean booMessage);
    // Removes every entry of objDest (lngDesthWnd plays no part). True when one went; the
    // removal of the last entry unhooks the window.
    runtime::Boolean DeleteMessage(runtime::Object* objDest, win32::HWND lngDesthWnd);
    // Removes the child entry of lngDesthWnd, whoever its subscriber. True when it went.
    runtime::Boolean DeleteChildMessage(runtime::Object* objDest, win32::HWND lngDesthWnd);
    // Subscribes objDest to the WM_COMMAND and WM_NOTIFY notifications of the child control
    // lngDestChildhWnd, called before the MessageList subscribers. False when the control
    // already has an entry. Never hooks: it receives notifications only while MessageList does.
    runtime::Boolean AddChildMessage(runtime::Object* objDest, win32::HWND lngDestChildhWnd,
                                     runtime::Boolean booMessage);

    // The key of objDest for uMsg, one of its MessageSubscriber::MessagesKeyed (an extension):
    // from now on the router calls it for uMsg only when wParam is `key`, and with no key for
    // no uMsg at all (see MessageSubscriber.h). On the router's window's thread; a subscriber
    // that has no entry here, or a message it is not keyed on, changes nothing.
    void SetKey(runtime::Object* objDest, win32::UINT uMsg, std::optional<win32::WPARAM> key);

    // Withdraws objDest from every router, from any thread (an extension for subscribers that
    // may be released off their window's thread): once it returns, no router calls objDest or
    // takes a reference to it. Its entries stay in their lists, counted and calling nobody,
    // until their router's thread handles its next message, which the withdrawal posts (a
    // WM_NULL); they go then, and a router whose MessageList they empty unhooks its window.
    // Never throws.
    static void Withdraw(const runtime::Object* objDest) noexcept;

    // True while the router is calling its subscribers for a message (an extension): a
    // subscriber that goes away then withdraws with Withdraw rather than DeleteMessage, so that
    // no later subscriber moves down a position and misses the message under way.
    [[nodiscard]] bool Dispatching() const noexcept;

    // Dispatches one message of the hooked window (see the subscriber contract and Re-entry
    // above) and returns its result. Never throws.
    win32::LRESULT CallBackWindow(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                  win32::LPARAM lParam) noexcept;

    // Call by name: answers the helpers, the two counts, MessageClass (a counted object in the
    // variant, or Empty), AddMessage, DeleteMessage, AddChildMessage, DeleteChildMessage (the
    // subscriber as a VT_DISPATCH argument) and CallBackWindow. CopyObject is not offered by
    // name: a raw address has no safe form in a variant.
    runtime::Variant Invoke(std::string_view name, std::span<runtime::Variant> arguments) override;

private:
    ~clsMessage() override;

    // Everything else of the router: its lists, its hook and its dispatch (clsMessage_p.h).
    std::unique_ptr<detail::clsMessagePrivate> m_d;
};

}  // namespace pondmark

// The router's names as the design gives them (see the guide, "Names").
using pondmark::clsMessage;
using pondmark::MessageEntry;
