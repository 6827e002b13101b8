/*
 * Tests a form's life cycle, geometry, window buttons and keyboard handling against a real window.
 * A small form records its load and unload events and appends each button click to a string, and
 * the tests compare these records with the state of the Qt window. Sizes are set in twips and
 * checked in pixels, at 15 twips to the pixel. Key presses come either from another process
 * through the X server, which needs an active window and a wait for the click, or from QTest,
 * which delivers them before it returns.
 */
#include "platform/gui/CommandButton.h"
#include "platform/gui/Form.h"
#include "platform/gui/PictureBox.h"
#include "platform/gui/Screen.h"
#include "platform/gui/qt/QtWidgets.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <cstdint>
#include <string>

namespace pondmark {

namespace {

// A form with two buttons, the second of them the default, and a picture box holding a third.
class TestForm final : public gui::Form {
public:
    TestForm()
        : first(*this, { 0.0f, 0.0f, 1500.0f, 450.0f })
        , second(*this, { 1500.0f, 0.0f, 1500.0f, 450.0f })
        , box(*this, { 0.0f, 600.0f, 3000.0f, 900.0f })
        , inner(box, { 0.0f, 0.0f, 1500.0f, 450.0f })
    {
        Caption(u"Test form");
        Width(4500.0f);
        Height(3000.0f);
        first.Caption(u"&First");
        second.Caption(u"&Second");
        inner.Caption(u"&Inner");
        second.Default(true);
        first.OnClick([this] { clicks += "first "; });
        second.OnClick([this] { clicks += "second "; });
        inner.OnClick([this] { clicks += "inner "; });
    }
    // Unloads while this class is still whole. In the base class's destructor a virtual call would
    // no longer reach the Form_Unload below.
    ~TestForm() override { Unload(); }

    gui::CommandButton first;
    gui::CommandButton second;
    // Must be declared before the inner button, which is constructed with this box as its
    // container; members are built in the order of declaration.
    gui::PictureBox box;
    gui::CommandButton inner;

    // The clicks in order, a space after each name, so a click too many or on the wrong button
    // shows up in the comparison.
    std::string clicks;
    int loads { 0 };
    int unloads { 0 };
    // Starts as true, so that a false found later can come only from Form_Load.
    bool visibleDuringLoad { true };
    std::int16_t cancelUnload { 0 };

private:
    void Form_Load() override
    {
        ++loads;
        visibleDuringLoad = gui::WindowOf(*this).isVisible();
    }
    void Form_Unload(std::int16_t& Cancel) override
    {
        ++unloads;
        // A nonzero value refuses the unload. The attempt has been counted by then, so refused
        // attempts are in the count too.
        Cancel = cancelUnload;
    }
};

class GuiForm : public testing::Test {
protected:
    void ShowAndActivate()
    {
        form.Show();
        ASSERT_TRUE(guitest::WaitUntilActive(gui::WindowOf(form)));
    }

    TestForm form;
};

TEST_F(GuiForm, LoadsOnceBeforeTheWindowIsFirstShown)
{
    form.Show();
    // The second call finds the form loaded and must not run Form_Load again.
    form.Show();
    EXPECT_EQ(form.loads, 1);
    EXPECT_FALSE(form.visibleDuringLoad);
    EXPECT_TRUE(form.Loaded());
    EXPECT_TRUE(gui::WindowOf(form).isVisible());
}

// Outside in twips, inside in pixels: with no frame yet, 4500 x 3000 twips is a 300 x 200
// pixel client area, and setting the outer size back from the client size is exact.
TEST_F(GuiForm, OuterSizeInTwipsAndClientSizeInPixels)
{
    EXPECT_EQ(form.ScaleWidth(), 300.0f);
    EXPECT_EQ(form.ScaleHeight(), 200.0f);
    // The outer width less the client width in twips is the frame; the wanted client width is
    // added to that. Without a frame this is 4500 - 300 * 15 + 201 * 15 = 3015.
    form.Width(form.Width() - form.ScaleWidth() * gui::Screen::TwipsPerPixelX() + 201.0f * 15.0f);
    // The same for the height: 3000 - 200 * 15 + 65 * 15 = 975.
    form.Height(form.Height() - form.ScaleHeight() * gui::Screen::TwipsPerPixelY() + 65.0f * 15.0f);
    EXPECT_EQ(gui::WindowOf(form).size(), QSize(201, 65));
    EXPECT_EQ(form.Width(), 3015.0f);
    EXPECT_EQ(form.Height(), 975.0f);
}

TEST_F(GuiForm, LeftAndTopPlaceTheWindowOnTheScreen)
{
    form.Left(1500.0f);
    form.Top(3000.0f);
    ShowAndActivate();
    // 1500 / 15 = 100 and 3000 / 15 = 200. The frame's corner is compared, not the client area's,
    // so a window manager's title bar does not shift the result.
    EXPECT_EQ(gui::WindowOf(form).frameGeometry().topLeft(), QPoint(100, 200));
    EXPECT_EQ(form.Left(), 1500.0f);
    EXPECT_EQ(form.Top(), 3000.0f);
}

TEST_F(GuiForm, FixedSingleBorderKeepsTheSizeAndDropsMinimizeAndMaximize)
{
    form.BorderStyle(gui::FormBorderStyle::vbFixedSingle);
    form.MinButton(false);
    form.MaxButton(false);
    // Set after the border style, so the fixed size has to follow a later change of width: 3015 /
    // 15 = 201 pixels.
    form.Width(3015.0f);

    // Qt has no flag for a fixed size; a window cannot be resized when its minimum and maximum are
    // equal.
    EXPECT_EQ(gui::WindowOf(form).minimumSize(), gui::WindowOf(form).maximumSize());
    EXPECT_EQ(gui::WindowOf(form).minimumWidth(), 201);
    const Qt::WindowFlags flags = gui::WindowOf(form).windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
}

TEST_F(GuiForm, ClosingTheWindowUnloadsTheFormOnce)
{
    ShowAndActivate();
    EXPECT_TRUE(gui::WindowOf(form).close());
    EXPECT_FALSE(form.Loaded());
    EXPECT_FALSE(gui::WindowOf(form).isVisible());
    // Unloading a form that is already unloaded succeeds without a second Form_Unload, so the
    // count stays at 1.
    EXPECT_TRUE(form.Unload());
    EXPECT_EQ(form.unloads, 1);
}

TEST_F(GuiForm, FormLoadedButNeverShownUnloadsToo)
{
    form.Load();
    EXPECT_TRUE(form.Unload());
    EXPECT_EQ(form.loads, 1);
    EXPECT_EQ(form.unloads, 1);
    EXPECT_FALSE(form.Loaded());
}

TEST_F(GuiForm, UnloadThatCancelsKeepsTheWindow)
{
    ShowAndActivate();
    form.cancelUnload = 1;
    EXPECT_FALSE(form.Unload());
    EXPECT_TRUE(form.Loaded());
    EXPECT_TRUE(gui::WindowOf(form).isVisible());
    // Lifts the refusal, so that the second attempt, and the one in the form's destructor, can go
    // through.
    form.cancelUnload = 0;
    EXPECT_TRUE(form.Unload());
    // One refused and one successful attempt.
    EXPECT_EQ(form.unloads, 2);
}

struct KeyRow {
    const char* name;
    const char* keys;  // as xdotool names them
    bool focusFirst;   // the first button has the focus; otherwise no button has
    const char* clicks;
};

void PrintTo(const KeyRow& row, std::ostream* out)
{
    *out << row.name;
}

// GuiForm is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class GuiFormKeys : public GuiForm, public testing::WithParamInterface<KeyRow> { };

// Real key presses from the X server (xdotool, another process): Enter goes to the focused
// button, else to the default one; Alt with an access key clicks that button, also one inside
// a picture box.
TEST_P(GuiFormKeys, KeyClicksTheRightButton)
{
    ShowAndActivate();
    if (GetParam().focusFirst)
        form.first.SetFocus();
    else
        gui::WindowOf(form).setFocus();
    // Connected before xdotool starts, because Qt's loop runs while that program does and the
    // click may arrive before RunProcess returns. The wait remembers an early click. All three
    // buttons end it, so a click on the wrong one fails in the comparison instead of at the
    // timeout.
    guitest::EventWait clicked;
    for (gui::CommandButton* button : { &form.first, &form.second, &form.inner })
        QObject::connect(static_cast<QPushButton*>(&gui::WidgetOf(*button)), &QPushButton::clicked, &gui::WidgetOf(*button),
                         [&clicked] { clicked.Done(); });

    const auto pressed = guitest::RunProcess(QStringLiteral("xdotool"), { QStringLiteral("key"), QString::fromUtf8(GetParam().keys) });
    ASSERT_TRUE(pressed.finished);
    ASSERT_EQ(pressed.exitCode, 0) << pressed.errors;
    ASSERT_TRUE(clicked.Wait());
    EXPECT_EQ(form.clicks, GetParam().clicks);
}

INSTANTIATE_TEST_SUITE_P(GuiForm, GuiFormKeys,
                         testing::Values(KeyRow { "EnterWithoutFocusedButton", "Return", false, "second " },
                                         KeyRow { "KeypadEnter", "KP_Enter", false, "second " },
                                         KeyRow { "EnterOnFocusedButton", "Return", true, "first " },
                                         KeyRow { "AltF", "alt+f", false, "first " },
                                         KeyRow { "AltS", "alt+s", true, "second " },
                                         KeyRow { "AltI", "alt+i", false, "inner " }),
                         [](const testing::TestParamInfo<KeyRow>& row) { return std::string(row.param.name); });

// Enter with a modifier is not the default button's (QTest delivers it synchronously, so the
// absence of a click is seen at once).
TEST_F(GuiForm, ShiftEnterClicksNothing)
{
    ShowAndActivate();
    gui::WindowOf(form).setFocus();
    QTest::keyClick(&gui::WindowOf(form), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(form.clicks, "");
}

TEST_F(GuiForm, EnterDoesNothingWhenTheDefaultButtonIsDisabled)
{
    ShowAndActivate();
    gui::WindowOf(form).setFocus();
    // The form itself has the focus, so Enter could only go to the default button, which is now
    // disabled.
    form.second.Enabled(false);
    QTest::keyClick(&gui::WindowOf(form), Qt::Key_Return);
    EXPECT_EQ(form.clicks, "");
}

// The picture box's client area lies inside its 2-pixel border.
TEST_F(GuiForm, PictureBoxPlacesControlsInsideItsBorder)
{
    EXPECT_EQ(form.box.ScaleWidth(), form.box.Width() - 2.0f * gui::PictureBox::BorderWidth);
    EXPECT_EQ(form.box.ScaleHeight(), form.box.Height() - 2.0f * gui::PictureBox::BorderWidth);
    EXPECT_EQ(form.inner.Left(), 0.0f);
    // The button is at 0 in the box's client area, yet its place in the box's widget is one border
    // width in from each edge, (2, 2).
    const QPoint inBox = gui::WidgetOf(form.inner).mapTo(&gui::WidgetOf(form.box), QPoint(0, 0));
    EXPECT_EQ(inBox, QPoint(gui::PictureBox::BorderWidth, gui::PictureBox::BorderWidth));
}

TEST_F(GuiForm, MouseClickRunsTheClickHandler)
{
    ShowAndActivate();
    QTest::mouseClick(&gui::WidgetOf(form.inner), Qt::LeftButton);
    EXPECT_EQ(form.clicks, "inner ");
}

}

}  // namespace pondmark
