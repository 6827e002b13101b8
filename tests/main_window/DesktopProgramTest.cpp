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

// Runs the program on `desktop` until its window is framed, mapped and active.
::testing::AssertionResult ShowProgram(Desktop& desktop, FrameTracker& seen)
{
    if (!desktop.Watch().ConsumeUntil([&seen](const xcb_generic_event_t& event) { return seen.Consume(event); },
                                      guitest::SafetyTimeout))
        return ::testing::AssertionFailure() << "the program's window was not framed, mapped and made active (frame "
                                             << seen.Frame() << ", mapped " << seen.WhenMapped().has_value() << ")";
    return ::testing::AssertionSuccess();
}

struct ScaleRow {
    const char* name;
    const char* resources;        // the X resources Qt reads its scale from
    std::vector<std::string> environment;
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
    ASSERT_TRUE(ShowProgram(desktop, seen));
    for (const auto& event : desktop.Watch().Pending())
        seen.Consume(*event);

    const QRect first = *seen.WhenMapped();
    EXPECT_GT(first.height(), 65);
    EXPECT_GE(first.width(), 201);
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

}
