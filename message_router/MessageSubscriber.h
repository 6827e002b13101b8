#pragma once

// A subscriber that offers CallBackWindow as a member it declares, not only by name. The router
// finds this interface once, when the subscription is made, and then calls the member directly
// for each message: the same operation with the same five by-reference arguments that a call
// by name passes, without packing them into variants and reading them back.
//
// The contract is the one of clsMessage's subscribers (see clsMessage.h): the arguments are the
// dispatch's own variables, so what the callee writes into them is what later subscribers and
// the window's own procedure receive, even when the call then fails; the returned value becomes
// the dispatch's last result; an exception leaves the last result as it was and is swallowed
// by the router. An object that implements this interface and also answers "CallBackWindow" by
// name must make both mean the same.
//
// Runs on the thread that owns the subscribed window.

#include "platform/runtime/Variant.h"
#include "platform/win32/Win32Types.h"

#include <cstdint>

class MessageSubscriber {
public:
    virtual std::int32_t CallBackWindow(win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam,
                                        win32::LPARAM& lParam, runtime::Boolean& booReturn) = 0;

protected:
    MessageSubscriber() = default;
    MessageSubscriber(const MessageSubscriber&) = default;
    MessageSubscriber& operator=(const MessageSubscriber&) = default;
    // Not deleted through this interface: the subscriber's owner holds it as what it is.
    ~MessageSubscriber() = default;
};
