/*
 * Tests the text box in its single-line and multi-line forms, and the choice of a substitute font.
 * The fixture builds a new form for each test, with the box under test and a second box as a place
 * for the focus. Properties are set through the platform's own interface, while input and results
 * go through the Qt widgets beneath, so the tests show that the two layers agree. Tests that
 * depend on focus or typing show the form and wait for its activation first.
 */
#include "platform/gui/Font.h"
#include "platform/gui/Form.h"
#include "platform/gui/TextBox.h"
#include "platform/gui/qt/QtWidgets.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <ostream>
#include <string>

namespace pondmark {

namespace {

class BoxForm final : public gui::Form {
public:
    // The second box starts at 600, below the first one's end at 495, so a click in the middle of
    // one cannot land on the other.
    explicit BoxForm(bool multiLine)
        : box(*this, { 0.0f, 0.0f, 3015.0f, 495.0f }, multiLine)
        , other(*this, { 0.0f, 600.0f, 3015.0f, 495.0f }, false)
    {
        Width(3015.0f);
        Height(1200.0f);
    }

    gui::TextBox box;
    gui::TextBox other;  // something else that can take the focus
};

class GuiTextBox : public testing::TestWithParam<bool> {
protected:
    // A window that is not active gets no keyboard focus, so the focus checks would mean nothing
    // before this wait.
    void ShowAndActivate()
    {
        form.Show();
        ASSERT_TRUE(guitest::WaitUntilActive(gui::WindowOf(form)));
    }

    // GoogleTest sets the parameter before it constructs the fixture, so it can already be read
    // here.
    BoxForm form { GetParam() };
};

TEST_P(GuiTextBox, TextRoundTripsUnchanged)
{
    EXPECT_TRUE(form.box.Text().empty());
    form.box.Text(u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ 192.168.0.5");
    EXPECT_EQ(form.box.Text(), u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ 192.168.0.5");
    form.box.Text(u"");
    EXPECT_TRUE(form.box.Text().empty());
}

TEST_P(GuiTextBox, LockedBoxIgnoresTyping)
{
    form.box.Text(u"10.0.0.1");
    form.box.Locked(true);
    ShowAndActivate();
    gui::WidgetOf(form.box).setFocus();
    QTest::keyClicks(&gui::WidgetOf(form.box), QStringLiteral("xyz"));
    QTest::keyClick(&gui::WidgetOf(form.box), Qt::Key_Backspace);
    EXPECT_TRUE(form.box.Locked());
    EXPECT_EQ(form.box.Text(), u"10.0.0.1");
}

// Disabled, the box is passed over by Tab, by a click and by a request for the focus.
TEST_P(GuiTextBox, DisabledBoxNeverTakesTheFocus)
{
    form.box.Enabled(false);
    ShowAndActivate();
    // Gives the focus a known owner. The Tab presses below are sent to whatever widget has the
    // focus, so there must be one.
    gui::WidgetOf(form.other).setFocus();

    gui::WidgetOf(form.box).setFocus();
    EXPECT_NE(QApplication::focusWidget(), &gui::WidgetOf(form.box));
    QTest::mouseClick(&gui::WidgetOf(form.box), Qt::LeftButton);
    EXPECT_NE(QApplication::focusWidget(), &gui::WidgetOf(form.box));
    // Three presses are more than one round of the form's two boxes, so Tab has had its chance to
    // reach the disabled one.
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), &gui::WidgetOf(form.box));
    }
    EXPECT_FALSE(form.box.Enabled());
}

TEST_P(GuiTextBox, CentredAlignmentCentresTheText)
{
    form.box.Alignment(gui::AlignmentConstants::vbCenter);
    form.box.Text(u"10.0.0.1");
    // The form of the box decides which Qt class is behind it. A widget that is no QTextEdit is
    // taken to be a QLineEdit without a further check, so a third kind of widget would need its
    // own branch.
    if (auto* editor = qobject_cast<QTextEdit*>(&gui::WidgetOf(form.box)))
        EXPECT_EQ(editor->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    else
        EXPECT_EQ(static_cast<QLineEdit&>(gui::WidgetOf(form.box)).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

INSTANTIATE_TEST_SUITE_P(GuiTextBox, GuiTextBox, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& row) { return std::string(row.param ? "MultiLine" : "SingleLine"); });

// A Japanese face that this system does not have gives way to one that it has for the
// character set, in the requested size and weight.
TEST(GuiFont, ShiftJisFaceFallsBackToAnInstalledJapaneseGothic)
{
    const QFont font = gui::ToQFont({ u"ＭＳ ゴシック", 18.0f, true, gui::SHIFTJIS_CHARSET });
    // QFont holds what was asked for; QFontInfo tells which installed font was matched to it,
    // which is what a fallback changes.
    const QFontInfo info(font);
    EXPECT_TRUE(info.family() == QStringLiteral("IPAGothic") || info.family() == QStringLiteral("Noto Sans CJK JP")
                || info.family() == QStringLiteral("ＭＳ ゴシック"))
        << info.family().toStdString();
    EXPECT_EQ(info.pointSizeF(), 18.0);
    EXPECT_TRUE(info.bold());
}

}

}  // namespace pondmark
