/*
 * Puts into words where a trapped failure happened and passes that text to ReportTrappedError. The
 * reports about a window build it in a local TrapPlace, through two helpers that append the handle
 * and the message number in one fixed wording.
 */
#include "message_router/RouterTraps_p.h"

#include "platform/runtime/ErrorReport.h"

#include <cstdint>
#include <string_view>

namespace pondmark {

namespace routertraps {

namespace {

// Gives back the place it was passed, so that calls nest and the caller can go on appending after
// the handle.
runtime::TrapPlace& Window(runtime::TrapPlace& place, win32::HWND window) noexcept
{
    // A handle reads best as the unsigned 32-bit number that a window spy shows.
    return place.Text("window ").Hex(static_cast<std::uint32_t>(window));
}

// The text starts with a comma, so it must follow the window: message 512 ends the line with ",
// message 512".
runtime::TrapPlace& Message(runtime::TrapPlace& place, win32::UINT message) noexcept
{
    return place.Text(", message ").Decimal(message);
}

}

void ReportSubscriberError(win32::HWND window, win32::UINT message) noexcept
{
    runtime::TrapPlace place;
    Message(Window(place.Text("CallBackWindow of a subscriber of "), window), message);
    runtime::ReportTrappedError(place.View());
}

void ReportReplacedProcedureError(win32::HWND window, win32::UINT message) noexcept
{
    runtime::TrapPlace place;
    // The inner Window call runs first, so the words about the replacement land between the handle
    // and the message number.
    Message(Window(place.Text("the window procedure of "), window).Text(" that its router replaced"), message);
    runtime::ReportTrappedError(place.View());
}

void ReportDispatchError(win32::HWND window, win32::UINT message) noexcept
{
    runtime::TrapPlace place;
    Message(Window(place.Text("the router of "), window), message);
    runtime::ReportTrappedError(place.View());
}

void ReportRouterProcedureError(win32::HWND window, win32::UINT message) noexcept
{
    runtime::TrapPlace place;
    Message(Window(place.Text("RouterWindowProc of "), window), message);
    runtime::ReportTrappedError(place.View());
}

void ReportHookError(win32::HWND window) noexcept
{
    runtime::TrapPlace place;
    Window(place.Text("the router's hook of "), window);
    runtime::ReportTrappedError(place.View());
}

void ReportUnhookError(win32::HWND window) noexcept
{
    runtime::TrapPlace place;
    Window(place.Text("the router's unhook of "), window);
    runtime::ReportTrappedError(place.View());
}

void ReportWithdrawalError() noexcept
{
    // A withdrawal can concern several windows, so the text is fixed and names none.
    runtime::ReportTrappedError(std::string_view("the withdrawal of a subscriber from its routers"));
}

}

}  // namespace pondmark
