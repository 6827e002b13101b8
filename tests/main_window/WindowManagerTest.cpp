// frmMain under a real window manager (openbox) on this test's X server: the whole frame, title
// bar included, is centred on the screen, and it is there from the moment it is first mapped.
// What the window manager does is watched from a connection of the test's own.

#include "main_window/frmMain.h"
#include "tests/platform/gui/ChildProcess.h"
#include "tests/platform/gui/GuiTestSupport.h"
#include "tests/platform/gui/XvfbServer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using guitest::XvfbServer;

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
struct FreeDeleter {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// A connection to this test's X server that watches the root window's children.
class RootWatch {
public:
    RootWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection.get()))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const Owned<xcb_generic_error_t> error(
            xcb_request_check(m_connection.get(), xcb_change_window_attributes_checked(m_connection.get(), m_root, XCB_CW_EVENT_MASK, &mask)));
        m_ok = !error;
    }

    [[nodiscard]] bool Ok() const noexcept { return m_ok; }
    [[nodiscard]] xcb_connection_t* Get() const noexcept { return m_connection.get(); }
    [[nodiscard]] xcb_window_t Root() const noexcept { return m_root; }

    // Every event that the server sent before this call, without waiting for more.
    std::vector<Owned<xcb_generic_event_t>> Pending()
    {
        // A round trip: the events generated before it come before its reply.
        Owned<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
        std::vector<Owned<xcb_generic_event_t>> events;
        while (Owned<xcb_generic_event_t> event { xcb_poll_for_event(m_connection.get()) })
            events.push_back(std::move(event));
        return events;
    }

    bool HasWindowManager()
    {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection.get(), 0, 24, "_NET_SUPPORTING_WM_CHECK");
        const Owned<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(m_connection.get(), cookie, nullptr));
        if (!atom)
            return false;
        const Owned<xcb_get_property_reply_t> property(xcb_get_property_reply(
            m_connection.get(), xcb_get_property(m_connection.get(), 0, m_root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        return property && xcb_get_property_value_length(property.get()) == 4;
    }

private:
    std::unique_ptr<xcb_connection_t, ConnectionCloser> m_connection;
    xcb_window_t m_root { XCB_WINDOW_NONE };
    bool m_ok { false };
};

// openbox on this test's display, from the first test to the last.
class Openbox {
public:
    Openbox()
    {
        RootWatch watch;
        if (!watch.Ok()) {
            m_error = "cannot watch the root window";
            return;
        }
        if (watch.HasWindowManager()) {
            m_error = "a window manager runs already";
            return;
        }
        // openbox runs its --startup command once it has started, and only then handles requests
        // (what reaches it earlier may be dropped): the command writes to a FIFO that this waits on.
        const std::string fifo = m_directory.path().toStdString() + "/started";
        if (!m_directory.isValid() || ::mkfifo(fifo.c_str(), 0600) != 0) {
            m_error = "cannot make the FIFO";
            return;
        }
        const int started = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        guitest::ChildStart start;
        start.arguments = { "openbox", "--sm-disable", "--startup", "sh -c 'echo > \"" + fifo + "\"'" };
        m_pid = guitest::StartChild(start);
        if (m_pid < 0 || started < 0) {
            m_error = "cannot start openbox";
            if (started >= 0)
                ::close(started);
            return;
        }
        pollfd ready { started, POLLIN, 0 };
        int polled = 0;
        do
            polled = ::poll(&ready, 1, static_cast<int>(guitest::SafetyTimeout.count()));
        while (polled < 0 && errno == EINTR);
        ::close(started);
        if (polled <= 0 || !watch.HasWindowManager())
            m_error = "openbox did not start";
    }

    ~Openbox() { guitest::StopChild(m_pid); }

    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    [[nodiscard]] const std::string& Error() const noexcept { return m_error; }

private:
    QTemporaryDir m_directory;
    pid_t m_pid { -1 };
    std::string m_error;
};

struct FrameSeen {
    xcb_window_t frame { XCB_WINDOW_NONE };
    std::optional<QRect> whenMapped;  // the frame's place when it was first mapped
    std::vector<QRect> later;         // every place it was given afterwards
};

class WindowManagerMainWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { s_openbox = std::make_unique<Openbox>(); }
    static void TearDownTestSuite() { s_openbox.reset(); }

    static std::unique_ptr<Openbox> s_openbox;
};

std::unique_ptr<Openbox> WindowManagerMainWindow::s_openbox;

TEST_F(WindowManagerMainWindow, FrameIsCentredOnTheWholeScreenFromItsFirstMap)
{
    ASSERT_TRUE(s_openbox->Error().empty()) << s_openbox->Error();
    RootWatch watch;
    ASSERT_TRUE(watch.Ok());

    frmMain form;
    form.Show();
    ASSERT_TRUE(guitest::WaitUntilActive(form.Window()));

    const auto client = static_cast<xcb_window_t>(form.Window().winId());
    FrameSeen seen;
    std::map<xcb_window_t, QRect> places;  // the root's children, as the events tell their geometry
    for (const auto& event : watch.Pending()) {
        switch (event->response_type & 0x7F) {
        case XCB_CREATE_NOTIFY: {
            const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event.get());
            places[created->window] = QRect(created->x, created->y, created->width + 2 * created->border_width,
                                            created->height + 2 * created->border_width);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
            const QRect place(configured->x, configured->y, configured->width + 2 * configured->border_width,
                              configured->height + 2 * configured->border_width);
            places[configured->window] = place;
            if (configured->window == seen.frame && seen.whenMapped)
                seen.later.push_back(place);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event.get());
            if (reparent->window == client && reparent->parent != watch.Root())
                seen.frame = reparent->parent;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (mapped->window == seen.frame && !seen.whenMapped && places.contains(seen.frame))
                seen.whenMapped = places[seen.frame];
            break;
        }
        default:
            break;
        }
    }

    ASSERT_NE(seen.frame, XCB_WINDOW_NONE) << "the window manager did not frame the window";
    ASSERT_TRUE(seen.whenMapped.has_value()) << "the frame was never seen mapped";
    const QRect first = *seen.whenMapped;
    // A frame with a title bar around the 201 x 65 client area.
    EXPECT_GT(first.height(), 65);
    EXPECT_GE(first.width(), 201);
    EXPECT_EQ(form.Window().size(), QSize(201, 65));
    // Centred on the whole screen to within a pixel, from the first map on.
    EXPECT_LE(std::abs(2 * first.x() + first.width() - XvfbServer::ScreenWidth), 1) << first.x() << " x " << first.width();
    EXPECT_LE(std::abs(2 * first.y() + first.height() - XvfbServer::ScreenHeight), 1) << first.y() << " x " << first.height();
    for (const QRect& later : seen.later)
        EXPECT_EQ(later.topLeft(), first.topLeft()) << "the frame moved after it was shown";
}

}
