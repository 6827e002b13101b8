// frmMain under a real window manager (openbox) on this test's X server: the whole frame, title
// bar included, is centred on the screen, and it is there from the moment it is first mapped.
// What the window manager does is watched from a connection of the test's own.

#include "main_window/frmMain.h"
#include "platform/gui/qt/QtWidgets.h"
#include "tests/main_window/FrameTracker.h"
#include "tests/main_window/RootWatch.h"
#include "tests/main_window/WindowManager.h"
#include "tests/platform/gui/GuiTestSupport.h"
#include "tests/platform/gui/XvfbServer.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>

#include <cstdlib>
#include <memory>

namespace pondmark {

namespace {

using guitest::XvfbServer;
using mainwindowtest::FrameTracker;
using mainwindowtest::RootWatch;
using mainwindowtest::WindowManager;
using mainwindowtest::WindowManagerKind;

class WindowManagerMainWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { s_openbox = std::make_unique<WindowManager>(WindowManagerKind::Openbox, guitest::DisplayName()); }
    static void TearDownTestSuite() { s_openbox.reset(); }

    static std::unique_ptr<WindowManager> s_openbox;
};

std::unique_ptr<WindowManager> WindowManagerMainWindow::s_openbox;

TEST_F(WindowManagerMainWindow, FrameIsCentredOnTheWholeScreenFromItsFirstMap)
{
    ASSERT_TRUE(s_openbox->Error().empty()) << s_openbox->Error();
    RootWatch watch;
    ASSERT_TRUE(watch.Ok());

    frmMain form;
    form.Show();
    ASSERT_TRUE(guitest::WaitUntilActive(gui::WindowOf(form)));

    FrameTracker seen(watch, static_cast<xcb_window_t>(gui::WindowOf(form).winId()));
    for (const auto& event : watch.Pending())
        seen.Consume(*event);

    ASSERT_NE(seen.Frame(), XCB_WINDOW_NONE) << "the window manager did not frame the window";
    ASSERT_TRUE(seen.WhenMapped().has_value()) << "the frame was never seen mapped";
    const QRect first = *seen.WhenMapped();
    // A frame with a title bar around the 201 x 65 client area.
    EXPECT_GT(first.height(), 65);
    EXPECT_GE(first.width(), 201);
    EXPECT_EQ(gui::WindowOf(form).size(), QSize(201, 65));
    // Centred on the whole screen to within a pixel, from the first map on.
    EXPECT_LE(std::abs(2 * first.x() + first.width() - XvfbServer::ScreenWidth), 1) << first.x() << " x " << first.width();
    EXPECT_LE(std::abs(2 * first.y() + first.height() - XvfbServer::ScreenHeight), 1) << first.y() << " x " << first.height();
    for (const QRect& later : seen.Later())
        EXPECT_EQ(later.topLeft(), first.topLeft()) << "the frame moved after it was shown";
}

}

}  // namespace pondmark
