/*
 * Builds up the story of one window from X events passed to Consume one at a time. Create and
 * configure events fill m_places, a reparent event picks the client and its frame, the frame's map
 * event copies its place into m_whenMapped, and later configure events append to m_later. Each
 * step relies on what earlier ones stored, so events must arrive in server order. Some events also
 * cause queries over the RootWatch connection.
 */
#include "tests/main_window/FrameTracker.h"

#include <utility>

namespace pondmark {

namespace mainwindowtest {

namespace {

// X keeps the border out of a window's width and height, while x and y mark the border's outer
// corner. So 100 by 50 with a border of 2 becomes 104 by 54 at the same position.
QRect Outer(int x, int y, int width, int height, int border)
{
    return { x, y, width + 2 * border, height + 2 * border };
}

}

FrameTracker::FrameTracker(const RootWatch& watch, xcb_window_t client) : m_watch(watch), m_client(client) { }

FrameTracker::FrameTracker(const RootWatch& watch, std::string instance) : m_watch(watch), m_instance(std::move(instance)) { }

bool FrameTracker::IsTheClient(xcb_window_t window) const
{
    // Once the client is known, given or found by a reparent event, its id decides and no property
    // is fetched.
    if (m_client != XCB_WINDOW_NONE)
        return window == m_client;
    const auto cookie = xcb_get_property(m_watch.Get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    const XcbOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_watch.Get(), cookie, nullptr));
    if (!reply || reply->format != 8)
        return false;
    // Instance, then class, each ending in a NUL.
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const std::string value(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    // Without a NUL, find returns npos and the whole value is compared.
    return value.substr(0, value.find('\0')) == m_instance;
}

xcb_window_t FrameTracker::TopLevelOf(xcb_window_t window) const
{
    // Some managers put the window in a container inside the frame (IceWM does).
    for (;;) {
        const XcbOwned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_watch.Get(), xcb_query_tree(m_watch.Get(), window), nullptr));
        // A failed query ends the climb too, giving the last window reached.
        if (!tree || tree->parent == m_watch.Root() || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

bool FrameTracker::Consume(const xcb_generic_event_t& event)
{
    switch (event.response_type & 0x7F) {
    case XCB_CREATE_NOTIFY: {
        const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
        m_places[created.window] = Outer(created.x, created.y, created.width, created.height, created.border_width);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        const QRect place = Outer(configured.x, configured.y, configured.width, configured.height, configured.border_width);
        m_places[configured.window] = place;
        // Moves before the first map only update m_places.
        if (configured.window == m_frame && m_whenMapped)
            m_later.push_back(place);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
        // A reparent to the root is no framing, and the first frame found is kept.
        if (m_frame == XCB_WINDOW_NONE && reparent.parent != m_watch.Root() && IsTheClient(reparent.window)) {
            m_client = reparent.window;
            m_frame = TopLevelOf(reparent.parent);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto& mapped = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        // The contains check keeps operator[] from inserting an empty rectangle for a frame whose
        // geometry was never reported.
        if (mapped.window == m_frame && !m_whenMapped && m_places.contains(m_frame))
            m_whenMapped = m_places[m_frame];
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto& changed = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        // The event carries no value, so the property is read back; m_active turns false again
        // when another window is named.
        if (changed.window == m_watch.Root() && changed.atom == m_watch.Atom("_NET_ACTIVE_WINDOW")) {
            const auto active = m_watch.Property32(m_watch.Root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
            m_active = m_client != XCB_WINDOW_NONE && active.size() == 1 && active.front() == m_client;
        }
        break;
    }
    default:
        break;
    }
    return m_whenMapped && m_active;
}

}

}  // namespace pondmark
