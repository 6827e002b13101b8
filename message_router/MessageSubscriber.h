#pragma once

// A subscriber that offers CallBackWindow as a member it declares, not only by name. The router
// finds this interface once, when the subscription is made, and then calls the member directly
// for each message: the same operation with the same five by-reference arguments that a call
// by name passes, without packing them into variants and reading them back.
//
// The contract is the one of clsMessage's subscribers (see clsMessage.h): the arguments are the
// dispatch's own variables, so what the callee writes into them is what later subscribers and
// the window's own procedure receive, even when the call then fails; the returned value becomes
// the dispatch's last result; an exception leaves the last result as it was, goes no further
// than the router, and is reported through the run time's error report service (see Errors in
// clsMessage.h). An object that implements this interface and also answers "CallBackWindow" by
// name must make both mean the same. A call by name is made for every message, whatever
// MessagesActedOn says.
//
// Runs on the thread that owns the subscribed window.

#include "platform/Export.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/Win32Types.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pondmark {

class PONDMARK_EXPORT MessageSubscriber {
public:
    // The most numbers that MessagesActedOn can name; a longer list names every message.
    static constexpr std::size_t kMostMessagesActedOn = 4;

    virtual std::int32_t CallBackWindow(win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam,
                                        win32::LPARAM& lParam, runtime::Boolean& booReturn) = 0;

    // The message numbers on which CallBackWindow may act. For any other message it must write
    // none of its arguments, return 0 and do nothing else; the router then takes that 0 as the
    // call's result without making the call, so a window's many messages that are not the
    // subscriber's cost it nothing (no reference is taken, none of its code runs). Empty (the
    // default), or longer than kMostMessagesActedOn: every message is called. Asked once, when
    // the router first subscribes the object; the answer must not change while it is subscribed.
    [[nodiscard]] virtual std::span<const win32::UINT> MessagesActedOn() const noexcept { return {}; }

    // Among MessagesActedOn, the message numbers on which CallBackWindow acts only for certain
    // wParam values, its keys: a component's socket notifications carry its socket handle in
    // wParam, its lookup's completion the lookup's task handle. The subscriber names its key
    // for each with clsMessage::SetKey (on the window's thread) as it changes, and the router
    // then calls it for those messages only when wParam is its key, found in constant time
    // whatever the number of subscribers; with no key set, for none of them. A key set on
    // another thread is not seen by the router, which then finds the subscriber by calling
    // every subscriber keyed on that message whose wParam no key names: so the subscriber must
    // still compare wParam itself. Asked once, with MessagesActedOn.
    [[nodiscard]] virtual std::span<const win32::UINT> MessagesKeyed() const noexcept { return {}; }

protected:
    MessageSubscriber() = default;
    MessageSubscriber(const MessageSubscriber&) = default;
    MessageSubscriber& operator=(const MessageSubscriber&) = default;
    // Not deleted through this interface: the subscriber's owner holds it as what it is.
    ~MessageSubscriber() = default;
};

}  // namespace pondmark

// The subscriber's name, beside the router's (see the guide, "Names").
using pondmark::MessageSubscriber;
