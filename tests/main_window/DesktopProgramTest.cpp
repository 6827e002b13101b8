// The program itself, started as a user starts it on a desktop of its own: a private X server
// with a real window manager, watched from a connection of the test's own. At every scale that
// Qt applies the whole frame is centred on the screen, and no window manager is asked for a
// minimize, a maximize or a resize the window does not have.

#include "tests/main_window/FrameTracker.h"
#include "tests/main_window/ProgramUnderTest.h"
#include "tests/main_window/RootWatch.h"
#include "tests/main_window/WindowManager.h"
#include "tests/platform/gui/ChildProcess.h"
#include "tests/platform/gui/GuiTestSupport.h"
#include "tests/platform/gui/XvfbServer.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using guitest::XvfbServer;
using mainwindowtest::FrameTracker;
using mainwindowtest::RootWatch;
using mainwindowtest::WindowManager;
using mainwindowtest::WindowManagerKind;

// The program on `display`, with the GUI tests' sanitizer settings and `more` (NAME=value) in its
// environment; ended with SIGTERM and reaped when this goes.
class ProgramOnDisplay {
public:
    ProgramOnDisplay(const std::string& display, const std::vector<std::string>& more)
    {
        QProcessEnvironment environment = mainwindowtest::ProgramEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        guitest::ChildStart start;
        start.arguments = { PONDMARK_PROGRAM };
        for (const QString& variable : environment.toStringList())
            start.environment.push_back(variable.toStdString());
        start.environment.insert(start.environment.end(), more.begin(), more.end());
        m_pid = guitest::StartChild(start);
    }
    ~ProgramOnDisplay() { guitest::StopChild(m_pid); }
    ProgramOnDisplay(const ProgramOnDisplay&) = delete;
    ProgramOnDisplay& operator=(const ProgramOnDisplay&) = delete;

    [[nodiscard]] bool Started() const noexcept { return m_pid > 0; }

private:
    pid_t m_pid { -1 };
};

// A desktop of the test's own: an X server, the test's watch on it (which also keeps the server
// from resetting, and so from dropping its resources, between clients), optional X resources,
// and a window manager.
class Desktop {
public:
    Desktop(WindowManagerKind kind, const std::string& resources) : m_watch(m_server.Display())
    {
        if (m_server.Display().empty()) {
            m_error = m_server.Error();
            return;
        }
        if (!m_watch.Ok()) {
            m_error = "cannot watch the root window";
            return;
        }
        // Before anyone reads them: Qt reads Xft.dpi once, when it connects.
        if (!resources.empty())
            m_watch.SetRootText(XCB_ATOM_RESOURCE_MANAGER, resources);
        m_manager.emplace(kind, m_server.Display());
        m_error = m_manager->Error();
    }

    [[nodiscard]] const std::string& Error() const noexcept { return m_error; }
    [[nodiscard]] const std::string& Display() const noexcept { return m_server.Display(); }
    [[nodiscard]] RootWatch& Watch() noexcept { return m_watch; }

private:
    XvfbServer m_server;
    RootWatch m_watch;
    std::optional<WindowManager> m_manager;
    std::string m_error;
};

// Waits until the program's window on `desktop` is framed, mapped and active.
::testing::AssertionResult WaitUntilShown(Desktop& desktop, FrameTracker& seen)
{
    if (!desktop.Watch().ConsumeUntil([&seen](const xcb_generic_event_t& event) { return seen.Consume(event); },
                                      guitest::SafetyTimeout))
        return ::testing::AssertionFailure() << "the program's window was not framed, mapped and made active (frame "
                                             << seen.Frame() << ", mapped " << seen.WhenMapped().has_value() << ")";
    return ::testing::AssertionSuccess();
}

struct ScaleRow {
    const char* name;
    const char* resources;                 // the X resources Qt reads its scale from
    std::vector<std::string> environment;  // NAME=value for the program
};

void PrintTo(const ScaleRow& row, std::ostream* out)
{
    *out << row.name;
}

class ProgramAtEachScale : public testing::TestWithParam<ScaleRow> { };

// The frame that openbox tells before the first map is in the screen's pixels, which are Qt's
// only at a scale of 1: the window is centred at every scale all the same.
TEST_P(ProgramAtEachScale, FrameIsCentredOnTheWholeScreenFromItsFirstMap)
{
    const ScaleRow& row = GetParam();
    Desktop desktop(WindowManagerKind::Openbox, row.resources);
    ASSERT_TRUE(desktop.Error().empty()) << desktop.Error();
    FrameTracker seen(desktop.Watch(), "pondmark");
    const ProgramOnDisplay program(desktop.Display(), row.environment);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitUntilShown(desktop, seen));
    for (const auto& event : desktop.Watch().Pending())
        seen.Consume(*event);

    const QRect first = *seen.WhenMapped();
    EXPECT_GT(first.height(), 65);
    EXPECT_GE(first.width(), 201);
    // Centred to within a pixel (Qt places a window on whole pixels of its own, two of the
    // screen's at a scale of 2).
    EXPECT_LE(std::abs(2 * first.x() + first.width() - XvfbServer::ScreenWidth), 2) << first.x() << " + " << first.width();
    EXPECT_LE(std::abs(2 * first.y() + first.height() - XvfbServer::ScreenHeight), 2) << first.y() << " + " << first.height();
    for (const QRect& later : seen.Later())
        EXPECT_EQ(later.topLeft(), first.topLeft()) << "the frame moved after it was shown";
}

INSTANTIATE_TEST_SUITE_P(
    DesktopProgram, ProgramAtEachScale,
    testing::Values(ScaleRow { "Dpi96", "", {} }, ScaleRow { "Dpi120", "Xft.dpi:\t120\n", {} },
                    ScaleRow { "Dpi144", "Xft.dpi:\t144\n", {} }, ScaleRow { "ScaleFactor2", "", { "QT_SCALE_FACTOR=2" } }),
    [](const testing::TestParamInfo<ScaleRow>& row) { return std::string(row.param.name); });

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct WindowManagerRow {
    WindowManagerKind kind;
    // What the window manager must not offer the window. openbox offers minimize to every
    // window of the normal kind whatever it asks (its own rule, in the code that reads the
    // Motif hints), so only IceWM shows that the request for no minimize reaches it.
    std::vector<std::string> withheld;
};

void PrintTo(const WindowManagerRow& row, std::ostream* out)
{
    *out << mainwindowtest::NameOf(row.kind);
}

class ProgramUnderEachWindowManager : public testing::TestWithParam<WindowManagerRow> { };

// Motif's hints, which the window managers of X11 read for the functions and decorations a
// window wants (the layout of _MOTIF_WM_HINTS: flags, functions, decorations, ...).
constexpr std::uint32_t MotifHintsFunctions = 1U << 0;
constexpr std::uint32_t MotifHintsDecorations = 1U << 1;
constexpr std::uint32_t MotifFunctionMove = 1U << 2;
constexpr std::uint32_t MotifFunctionClose = 1U << 5;
constexpr std::uint32_t MotifDecorationAll = 1U << 0;
constexpr std::uint32_t MotifDecorationResizeHandles = 1U << 2;
constexpr std::uint32_t MotifDecorationTitle = 1U << 3;
constexpr std::uint32_t MotifDecorationMinimize = 1U << 5;
constexpr std::uint32_t MotifDecorationMaximize = 1U << 6;

// A window of fixed size with a title and a close button only: it asks for no minimize, no
// maximize and no resize, by its Motif hints and by a minimum size that is its maximum, and the
// window manager offers none of what it did not ask for.
TEST_P(ProgramUnderEachWindowManager, OffersNeitherMinimizeNorMaximizeNorResize)
{
    const WindowManagerRow& row = GetParam();
    if (!mainwindowtest::Installed(row.kind))
        GTEST_SKIP() << mainwindowtest::NameOf(row.kind) << " is not installed (scripts/setup.sh installs it)";
    Desktop desktop(row.kind, {});
    ASSERT_TRUE(desktop.Error().empty()) << desktop.Error();
    FrameTracker seen(desktop.Watch(), "pondmark");
    const ProgramOnDisplay program(desktop.Display(), {});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitUntilShown(desktop, seen));
    const RootWatch& watch = desktop.Watch();

    const auto motif = watch.Property32(seen.Client(), "_MOTIF_WM_HINTS", XCB_GET_PROPERTY_TYPE_ANY);
    ASSERT_GE(motif.size(), 3U);
    EXPECT_EQ(motif[0] & (MotifHintsFunctions | MotifHintsDecorations), MotifHintsFunctions | MotifHintsDecorations);
    EXPECT_EQ(motif[1], MotifFunctionMove | MotifFunctionClose) << "functions " << motif[1];
    EXPECT_EQ(motif[2] & (MotifDecorationAll | MotifDecorationResizeHandles | MotifDecorationMinimize | MotifDecorationMaximize), 0U)
        << "decorations " << motif[2];
    EXPECT_NE(motif[2] & MotifDecorationTitle, 0U) << "decorations " << motif[2];

    // WM_NORMAL_HINTS: flags, 4 obsolete fields, minimum width and height, maximum width and height.
    constexpr std::uint32_t MinimumSize = 1U << 4;
    constexpr std::uint32_t MaximumSize = 1U << 5;
    const auto size = watch.Property32(seen.Client(), "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
    ASSERT_GE(size.size(), 9U);
    EXPECT_EQ(size[0] & (MinimumSize | MaximumSize), MinimumSize | MaximumSize);
    EXPECT_EQ(size[5], size[7]);
    EXPECT_EQ(size[6], size[8]);

    const auto offered = watch.AtomNames(watch.Property32(seen.Client(), "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM));
    ASSERT_FALSE(offered.empty()) << "the window manager says nothing of what it offers";
    EXPECT_TRUE(Contains(offered, "_NET_WM_ACTION_CLOSE"));
    for (const std::string& action : row.withheld)
        EXPECT_FALSE(Contains(offered, action)) << action << " is offered";
}

INSTANTIATE_TEST_SUITE_P(
    DesktopProgram, ProgramUnderEachWindowManager,
    testing::Values(WindowManagerRow { WindowManagerKind::Openbox,
                                       { "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE" } },
                    WindowManagerRow { WindowManagerKind::IceWM,
                                       { "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                         "_NET_WM_ACTION_RESIZE" } }),
    [](const testing::TestParamInfo<WindowManagerRow>& row) { return std::string(mainwindowtest::NameOf(row.param.kind)); });

// Every window manager offers full screen to any window, which for a window of fixed size means
// its controls in a corner of an empty screen (IceWM) or the window without its frame (openbox):
// the window gives it back, and is where it was, at its own size.
TEST_P(ProgramUnderEachWindowManager, GivesFullScreenBack)
{
    const WindowManagerRow& row = GetParam();
    if (!mainwindowtest::Installed(row.kind))
        GTEST_SKIP() << mainwindowtest::NameOf(row.kind) << " is not installed (scripts/setup.sh installs it)";
    Desktop desktop(row.kind, {});
    ASSERT_TRUE(desktop.Error().empty()) << desktop.Error();
    FrameTracker seen(desktop.Watch(), "pondmark");
    const ProgramOnDisplay program(desktop.Display(), {});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitUntilShown(desktop, seen));
    RootWatch& watch = desktop.Watch();
    for (const auto& event : watch.Pending())
        seen.Consume(*event);
    const QRect before = seen.Later().empty() ? *seen.WhenMapped() : seen.Later().back();

    watch.WatchProperties(seen.Client());
    watch.AskForState(seen.Client(), "_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t state = watch.Atom("_NET_WM_STATE");
    const auto fullScreen = [&] {
        return Contains(watch.AtomNames(watch.Property32(seen.Client(), "_NET_WM_STATE", XCB_ATOM_ATOM)), "_NET_WM_STATE_FULLSCREEN");
    };
    bool wasFullScreen = false;
    const bool givenBack = watch.ConsumeUntil(
        [&](const xcb_generic_event_t& event) {
            seen.Consume(event);
            if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto& changed = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (changed.window != seen.Client() || changed.atom != state)
                return false;
            const bool now = fullScreen();
            wasFullScreen = wasFullScreen || now;
            return wasFullScreen && !now;
        },
        guitest::SafetyTimeout);
    ASSERT_TRUE(wasFullScreen) << "the window manager did not make the window full screen";
    ASSERT_TRUE(givenBack) << "the window stayed full screen";
    // The manager says that the state has gone before it moves the frame back.
    const bool back = watch.ConsumeUntil(
        [&](const xcb_generic_event_t& event) {
            seen.Consume(event);
            return !seen.Later().empty() && seen.Later().back() == before;
        },
        guitest::SafetyTimeout);
    const QRect last = seen.Later().empty() ? QRect() : seen.Later().back();
    EXPECT_TRUE(back) << "the frame is at " << last.x() << ", " << last.y() << " (" << last.width() << " x " << last.height()
                      << "), not back at " << before.x() << ", " << before.y() << " (" << before.width() << " x "
                      << before.height() << ")";
}

}

}  // namespace pondmark
