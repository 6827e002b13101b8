#include "platform/gui/qt/FrameExtents_p.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string_view>

namespace pondmark {

namespace gui {

namespace {

// A window manager answers at once; this only keeps a broken one from holding the program up.
constexpr std::chrono::seconds AnswerTimeout { 3 };

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct FreeDeleter {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
template <typename Reply>
using Owned = std::unique_ptr<Reply, FreeDeleter>;

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    const Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

xcb_window_t RootOf(xcb_connection_t* connection, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int skip = 0; skip < screenNumber && screens.rem > 0; ++skip)
        xcb_screen_next(&screens);
    return screens.rem > 0 ? screens.data->root : xcb_window_t { XCB_WINDOW_NONE };
}

// Whether the running window manager says that it answers _NET_REQUEST_FRAME_EXTENTS (with no
// window manager, the root window has no _NET_SUPPORTED at all).
bool WindowManagerAnswers(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    const auto cookie = xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096);
    const Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / static_cast<int>(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, request) != atoms + count;
}

std::optional<QMargins> ReadExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents)
{
    const auto cookie = xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
    const Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // Left, right, top, bottom.
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return QMargins(static_cast<int>(sides[0]), static_cast<int>(sides[2]), static_cast<int>(sides[1]),
                    static_cast<int>(sides[3]));
}

// Waits for the window manager to set _NET_FRAME_EXTENTS on `window`: events on this
// connection's descriptor, until the deadline.
bool WaitForExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents)
{
    const auto deadline = std::chrono::steady_clock::now() + AnswerTimeout;
    for (;;) {
        while (const Owned<xcb_generic_event_t> event { xcb_poll_for_event(connection) }) {
            if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window == window && notify->atom == extents && notify->state == XCB_PROPERTY_NEW_VALUE)
                return true;
        }
        if (xcb_connection_has_error(connection))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd readable { xcb_get_file_descriptor(connection), POLLIN, 0 };
        if (::poll(&readable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
}

}

std::optional<QMarginsF> FrameBeforeFirstMap(QWidget& window)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return std::nullopt;

    // A connection of this function's own, so that the answer can be waited for here without
    // taking events from Qt's.
    int screenNumber = 0;
    const Connection connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return std::nullopt;
    const xcb_window_t root = RootOf(connection.get(), screenNumber);
    const xcb_atom_t request = Atom(connection.get(), "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection.get(), "_NET_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE
        || !WindowManagerAnswers(connection.get(), root, request))
        return std::nullopt;
    // Only now, when there will be an answer: Qt places a window whose native window exists by its
    // inside, one that has none yet by its outside.
    const auto id = static_cast<xcb_window_t>(window.winId());

    // Property changes of the window reach this connection from here on, so the answer to the
    // request below cannot be missed.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection.get(), id, XCB_CW_EVENT_MASK, &mask);

    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection.get(), 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection.get());

    if (!WaitForExtents(connection.get(), id, extents))
        return std::nullopt;
    const std::optional<QMargins> screenPixels = ReadExtents(connection.get(), id, extents);
    const QWindow* const handle = window.windowHandle();
    if (!screenPixels || !handle)
        return std::nullopt;
    // Qt's logical pixels are the screen's divided by its scale factor (1.25 at Xft.dpi 120, say).
    return QMarginsF(*screenPixels) / handle->devicePixelRatio();
}

}

}  // namespace pondmark
