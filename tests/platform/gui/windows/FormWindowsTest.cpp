// The Win32 adapter's form and controls in this process, under Wine on a private display with
// a window manager (cmake/wine_x11.py): real key presses (SendInput, through the X server's
// focus) through the program's own loop turn (MessageLoop_p.h), Enter and the access keys as
// the dialog manager routes them, a box made again for its alignment, a change of DPI, and an
// error that escapes a handler.

#include "platform/gui/CommandButton.h"
#include "platform/gui/Form.h"
#include "platform/gui/PictureBox.h"
#include "platform/gui/Screen.h"
#include "platform/gui/TextBox.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/win32/MessageQueue.h"
#include "platform/gui/windows/MessageLoop_p.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

// A form with two buttons, the second of them the default, a picture box holding a third, and
// a text box.
class TestForm final : public gui::Form {
public:
    TestForm()
        : first(*this, { 0.0f, 0.0f, 1500.0f, 450.0f })
        , second(*this, { 1500.0f, 0.0f, 1500.0f, 450.0f })
        , box(*this, { 0.0f, 600.0f, 3000.0f, 900.0f })
        , inner(box, { 0.0f, 0.0f, 1500.0f, 450.0f })
        , text(*this, { 0.0f, 1650.0f, 3000.0f, 450.0f }, true)
    {
        Caption(u"Test form");
        Width(4500.0f);
        Height(3600.0f);
        first.Caption(u"&First");
        second.Caption(u"&Second");
        inner.Caption(u"&Inner");
        second.Default(true);
        first.OnClick([this] { clicks += "first "; });
        second.OnClick([this] { clicks += "second "; });
        inner.OnClick([this] { clicks += "inner "; });
    }
    ~TestForm() override { Unload(); }

    gui::CommandButton first;
    gui::CommandButton second;
    gui::PictureBox box;
    gui::CommandButton inner;
    gui::TextBox text;
    std::string clicks;
};

::HWND WindowOf(const gui::Form& form)
{
    return form.NativePart().window.get();
}

::HWND WindowOf(const gui::Control& control)
{
    return control.NativePart().window.get();
}

// Runs the program's loop turn on everything that is waiting now: a key that SendInput has
// returned from is queued already, so once the queue is empty, its effects have all happened.
bool RunWaiting(const gui::Form& form)
{
    win32::MSG msg;
    while (win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            return false;
        if (!gui::detail::DeliverMessage(WindowOf(form), msg))
            return false;
    }
    return true;
}

// Presses and releases the keys, the first ones held while the last goes down and up.
void Press(std::vector<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (const WORD key : keys) {
        INPUT down {};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        inputs.push_back(down);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        INPUT up {};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(up);
    }
    ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

class WindowsForm : public testing::Test {
protected:
    void SetUp() override
    {
        form.Show();
        ASSERT_TRUE(RunWaiting(form));
        ASSERT_EQ(::GetForegroundWindow(), WindowOf(form));
    }

    TestForm form;
};

struct KeyRow {
    const char* name;
    std::vector<WORD> keys;
    bool focusFirst;  // the first button has the focus; otherwise the second, the default one
    const char* clicks;
};

void PrintTo(const KeyRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowsFormKeys : public WindowsForm, public testing::WithParamInterface<KeyRow> { };

// Enter goes to the focused button, else to the default one; Alt with an access key clicks that
// button, also one inside a picture box.
TEST_P(WindowsFormKeys, KeyClicksTheRightButton)
{
    if (GetParam().focusFirst)
        form.first.SetFocus();
    else
        ::SetFocus(WindowOf(form.text));  // a control that is no button
    ASSERT_TRUE(RunWaiting(form));
    Press(GetParam().keys);
    ASSERT_TRUE(RunWaiting(form));
    EXPECT_EQ(form.clicks, GetParam().clicks);
}

INSTANTIATE_TEST_SUITE_P(WindowsForm, WindowsFormKeys,
                         testing::Values(KeyRow { "EnterWithoutFocusedButton", { VK_RETURN }, false, "second " },
                                         KeyRow { "EnterOnFocusedButton", { VK_RETURN }, true, "first " },
                                         KeyRow { "SpaceOnFocusedButton", { VK_SPACE }, true, "first " },
                                         KeyRow { "AltF", { VK_MENU, 'F' }, false, "first " },
                                         KeyRow { "AltS", { VK_MENU, 'S' }, true, "second " },
                                         KeyRow { "AltI", { VK_MENU, 'I' }, false, "inner " }),
                         [](const testing::TestParamInfo<KeyRow>& row) { return std::string(row.param.name); });

TEST_F(WindowsForm, EnterDoesNothingWhenTheDefaultButtonIsDisabled)
{
    form.second.Enabled(false);
    ::SetFocus(WindowOf(form.text));
    ASSERT_TRUE(RunWaiting(form));
    Press({ VK_RETURN });
    ASSERT_TRUE(RunWaiting(form));
    EXPECT_EQ(form.clicks, "");
}

// Tab passes over a box that is disabled but drawn readable, as over any disabled control.
TEST_F(WindowsForm, TabPassesOverADisabledReadableBox)
{
    form.text.Enabled(false);
    form.text.ReadableWhenDisabled(true);
    form.first.SetFocus();
    ASSERT_TRUE(RunWaiting(form));
    for (int press = 0; press < 4; ++press) {
        Press({ VK_TAB });
        ASSERT_TRUE(RunWaiting(form));
        EXPECT_NE(::GetFocus(), WindowOf(form.text));
    }
    EXPECT_TRUE(::IsWindowEnabled(WindowOf(form.text))) << "the system would grey its text";
}

// The system takes an EDIT's alignment only when it is made: the box is made again, with its
// text, its state and its place, and is still this control.
TEST_F(WindowsForm, AlignmentRemakesTheBoxWithItsTextAndState)
{
    form.text.Text(u"10.0.0.1");
    form.text.Locked(true);
    const ::HWND before = WindowOf(form.text);
    RECT placed {};
    ::GetWindowRect(before, &placed);
    form.text.Alignment(gui::AlignmentConstants::vbRightJustify);
    const ::HWND after = WindowOf(form.text);
    EXPECT_FALSE(::IsWindow(before));
    EXPECT_EQ(::GetWindowLongPtrW(after, GWL_STYLE) & (ES_CENTER | ES_RIGHT), ES_RIGHT);
    EXPECT_EQ(form.text.Text(), u"10.0.0.1");
    EXPECT_TRUE(form.text.Locked());
    EXPECT_EQ(gui::detail::ControlOf(after), &form.text);
    RECT now {};
    ::GetWindowRect(after, &now);
    EXPECT_TRUE(::EqualRect(&placed, &now));
}

// A move to a screen of another DPI: the controls and their fonts grow with it, and the window
// takes the place that the system suggests.
TEST_F(WindowsForm, ADpiChangeScalesTheControlsAndTheirFonts)
{
    const int dpi = gui::detail::ScreenDpiY();
    const float width = form.first.Width();
    LOGFONTW before {};
    ::GetObjectW(reinterpret_cast<::HFONT>(::SendMessageW(WindowOf(form.first), WM_GETFONT, 0, 0)), sizeof before, &before);
    RECT suggested { 10, 20, 10 + 600, 20 + 500 };
    ::SendMessageW(WindowOf(form), WM_DPICHANGED, MAKEWPARAM(dpi * 2, dpi * 2), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(form.first.Width(), width * 2.0f);
    LOGFONTW after {};
    ::GetObjectW(reinterpret_cast<::HFONT>(::SendMessageW(WindowOf(form.first), WM_GETFONT, 0, 0)), sizeof after, &after);
    EXPECT_NEAR(static_cast<double>(after.lfHeight), 2.0 * before.lfHeight, 1.0);
    RECT outer {};
    ::GetWindowRect(WindowOf(form), &outer);
    EXPECT_TRUE(::EqualRect(&outer, &suggested));
}

// An error that no handler traps ends the program's loop with status 1.
TEST_F(WindowsForm, AnUntrappedErrorInAClickEndsTheLoopWithStatus1)
{
    form.first.OnClick([] { runtime::Raise(runtime::ErrorNumber::Overflow); });
    form.first.RaiseClick();
    win32::MSG msg;
    ASSERT_TRUE(win32::PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, win32::PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 1u);
}

TEST_F(WindowsForm, PictureBoxPlacesControlsInsideItsBorder)
{
    EXPECT_EQ(form.box.ScaleWidth(), form.box.Width() - 2.0f * gui::PictureBox::BorderWidth);
    EXPECT_EQ(form.box.ScaleHeight(), form.box.Height() - 2.0f * gui::PictureBox::BorderWidth);
    POINT origin {};
    ::MapWindowPoints(WindowOf(form.inner), WindowOf(form.box), &origin, 1);
    RECT boxOuter {};
    ::GetWindowRect(WindowOf(form.box), &boxOuter);
    RECT innerOuter {};
    ::GetWindowRect(WindowOf(form.inner), &innerOuter);
    EXPECT_EQ(innerOuter.left - boxOuter.left, gui::PictureBox::BorderWidth);
    EXPECT_EQ(innerOuter.top - boxOuter.top, gui::PictureBox::BorderWidth);
}

// Outside in twips, inside in pixels: setting the outer size back from the client size is exact.
TEST_F(WindowsForm, OuterSizeInTwipsAndClientSizeInPixels)
{
    const float tppX = gui::Screen::TwipsPerPixelX();
    const float tppY = gui::Screen::TwipsPerPixelY();
    form.Width(form.Width() - form.ScaleWidth() * tppX + 201.0f * tppX);
    form.Height(form.Height() - form.ScaleHeight() * tppY + 65.0f * tppY);
    EXPECT_EQ(form.ScaleWidth(), 201.0f);
    EXPECT_EQ(form.ScaleHeight(), 65.0f);
}

TEST_F(WindowsForm, UnloadThatCancelsKeepsTheWindow)
{
    class Keeping final : public gui::Form {
    public:
        std::int16_t cancel { 1 };
        int unloads { 0 };

    private:
        void Form_Unload(std::int16_t& Cancel) override
        {
            ++unloads;
            Cancel = cancel;
        }
    } keeping;
    keeping.Show();
    EXPECT_FALSE(keeping.Unload());
    EXPECT_TRUE(keeping.Loaded());
    EXPECT_TRUE(::IsWindowVisible(WindowOf(keeping)));
    keeping.cancel = 0;
    ::SendMessageW(WindowOf(keeping), WM_CLOSE, 0, 0);
    EXPECT_FALSE(keeping.Loaded());
    EXPECT_FALSE(::IsWindowVisible(WindowOf(keeping)));
    EXPECT_EQ(keeping.unloads, 2);
}

}

}  // namespace pondmark
