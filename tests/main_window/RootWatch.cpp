/*
 * Wraps one xcb connection that selects events on the root window and also carries requests.
 * Events gather in xcb's queue, which Pending empties at once and ConsumeUntil hands out one by
 * one, while the query methods wait for their own replies and leave events queued. A consumer may
 * therefore call Atom or Property32 from within ConsumeUntil. The constructor reports failure
 * through Ok rather than by throwing.
 */
#include "tests/main_window/RootWatch.h"

#include <cerrno>
#include <poll.h>

namespace pondmark {

namespace mainwindowtest {

RootWatch::RootWatch(const std::string& display)
    : m_connection(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr))
{
    // xcb_connect returns a connection object even on failure, so the error has to be asked for;
    // m_root then stays XCB_WINDOW_NONE.
    if (xcb_connection_has_error(m_connection.get()))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
    // Substructure notify reports on the root's children without claiming the redirect right,
    // which one client at a time can hold and a window manager needs.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    const XcbOwned<xcb_generic_error_t> error(xcb_request_check(
        m_connection.get(), xcb_change_window_attributes_checked(m_connection.get(), m_root, XCB_CW_EVENT_MASK, &mask)));
    m_ok = !error;
}

std::vector<XcbEvent> RootWatch::Pending()
{
    // A round trip: the events generated before it come before its reply.
    XcbOwned<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
    std::vector<XcbEvent> events;
    // A null event means that the queue is empty or the connection has failed; either ends the
    // loop.
    while (XcbEvent event { xcb_poll_for_event(m_connection.get()) })
        events.push_back(std::move(event));
    return events;
}

bool RootWatch::ConsumeUntil(const std::function<bool(const xcb_generic_event_t&)>& consume, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The queue is emptied before polling because xcb may already have read events off the
        // socket while waiting for a reply, for example inside consume. Polling first could sleep
        // with those events at hand. Events behind the accepted one stay queued for the next call.
        while (const XcbEvent event { xcb_poll_for_event(m_connection.get()) }) {
            if (consume(*event))
                return true;
        }
        if (xcb_connection_has_error(m_connection.get()))
            return false;
        // The time left is recomputed each round, so a stream of unwanted events can't extend the
        // wait. The cast truncates: 0.9 ms left counts as 0 and ends it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd readable { xcb_get_file_descriptor(m_connection.get()), POLLIN, 0 };
        // An interrupted poll goes round again with the remaining time.
        if (::poll(&readable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
}

xcb_atom_t RootWatch::Atom(std::string_view name) const
{
    // The 0 lets the server create an atom that doesn't exist yet, so XCB_ATOM_NONE comes back
    // only when the request fails.
    const auto cookie = xcb_intern_atom(m_connection.get(), 0, static_cast<std::uint16_t>(name.size()), name.data());
    const XcbOwned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection.get(), cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

std::vector<std::uint32_t> RootWatch::Property32(xcb_window_t window, std::string_view name, xcb_atom_t type) const
{
    // The length limit counts 32-bit units, so at most 1024 values are returned.
    const auto cookie = xcb_get_property(m_connection.get(), 0, window, Atom(name), type, 0, 1024);
    const XcbOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection.get(), cookie, nullptr));
    // A property that is not set has format 0 and so gives an empty result, like a failed request.
    if (!reply || reply->format != 32 || (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type))
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 8 bytes make 2 values. They are copied because the reply's memory is
    // freed on return.
    return { values, values + xcb_get_property_value_length(reply.get()) / 4 };
}

std::vector<std::string> RootWatch::AtomNames(const std::vector<std::uint32_t>& atoms) const
{
    std::vector<std::string> names;
    for (const std::uint32_t atom : atoms) {
        const XcbOwned<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(m_connection.get(), xcb_get_atom_name(m_connection.get(), atom), nullptr));
        // Atoms without a reply are skipped, so the result can be shorter than the input and its
        // indexes need not match.
        if (reply)
            names.emplace_back(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

void RootWatch::WatchProperties(xcb_window_t window) const
{
    // This replaces the connection's whole event mask on the window; used on the root it would end
    // the reports about its children.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The checked form takes an error, say for a window already gone, out here instead of leaving
    // it in the event queue.
    const XcbOwned<xcb_generic_error_t> error(xcb_request_check(
        m_connection.get(), xcb_change_window_attributes_checked(m_connection.get(), window, XCB_CW_EVENT_MASK, &mask)));
}

void RootWatch::AskForState(xcb_window_t window, std::string_view state) const
{
    constexpr std::uint32_t Add = 1;
    constexpr std::uint32_t FromApplication = 1;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("_NET_WM_STATE");
    message.data.data32[0] = Add;
    message.data.data32[1] = Atom(state);
    message.data.data32[3] = FromApplication;
    // The message goes to the root with the substructure masks, which is how it reaches the window
    // manager, not the window itself.
    xcb_send_event(m_connection.get(), 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // No reply is awaited here, so without the flush the request could stay in xcb's output
    // buffer.
    xcb_flush(m_connection.get());
}

void RootWatch::SetRootText(xcb_atom_t property, std::string_view text) const
{
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, m_root, property, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
    // A round trip: the property is there before anyone is told to look.
    XcbOwned<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
}

bool RootWatch::HasWindowManager() const
{
    return Property32(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).size() == 1;
}

}

}  // namespace pondmark
