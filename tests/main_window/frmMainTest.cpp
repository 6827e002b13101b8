#include "main_window/frmMain.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/qt/QtWidgets.h"
#include "platform/runtime/AnsiText.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"
#include "tests/main_window/AddressOracle.h"
#include "tests/platform/gui/GuiTestSupport.h"
#include "tests/platform/gui/XvfbServer.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QFontInfo>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace pondmark {

namespace {

using guitest::XvfbServer;

// Where the window is on its first Show event: it must already be fitted and centred then.
class FirstShowSpy final : public QObject {
public:
    std::optional<QRect> geometry;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !geometry)
            geometry = static_cast<QWidget*>(watched)->geometry();
        return QObject::eventFilter(watched, event);
    }
};

std::string LocalIPNow()
{
    return runtime::ToUtf8(runtime::MakeRef<clsWinSock>()->LocalIP());
}

// A property of the window as the X server holds it, read by another program.
std::string XProperty(const QWidget& window, const char* tool, const QStringList& arguments)
{
    QStringList all { QStringLiteral("-id"), QString::number(window.winId()) };
    all.append(arguments);
    const auto run = guitest::RunProcess(QString::fromUtf8(tool), all);
    EXPECT_TRUE(run.finished && run.exitCode == 0) << tool << ": " << run.errors;
    return run.output;
}

int XNumber(const std::string& text, const char* label)
{
    const QRegularExpression pattern(QString::fromUtf8(label) + QStringLiteral(":\\s*(-?\\d+)"));
    const auto match = pattern.match(QString::fromStdString(text));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// WCAG 2 relative luminance and contrast ratio of two sRGB colours.
double Luminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double Contrast(QRgb a, QRgb b)
{
    const double lighter = std::max(Luminance(a), Luminance(b));
    const double darker = std::min(Luminance(a), Luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// The colour that most pixels of `area` have.
QRgb CommonestColour(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) & RGB_MASK];
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
}

std::string Hex(QRgb colour)
{
    return QColor(colour).name().toStdString();
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override
    {
        gui::WindowOf(form).installEventFilter(&firstShow);
        form.Show();
        ASSERT_TRUE(guitest::WaitUntilActive(gui::WindowOf(form)));
    }

    QPushButton& Button() const { return static_cast<QPushButton&>(gui::WidgetOf(form.cmbClip)); }

    // Presses the button through `press` and waits for its click.
    void PressAndWait(const std::function<void()>& press)
    {
        guitest::EventWait clicked;
        const auto connection = QObject::connect(&Button(), &QPushButton::clicked, &Button(), [&clicked] { clicked.Done(); });
        press();
        const bool done = clicked.Wait();
        QObject::disconnect(connection);
        ASSERT_TRUE(done);
    }

    FirstShowSpy firstShow;
    frmMain form;
};

TEST_F(MainWindow, IsFirstShownFittedAndCentredOnTheWholeScreen)
{
    ASSERT_TRUE(firstShow.geometry.has_value());
    const QRect first = *firstShow.geometry;
    EXPECT_EQ(first.size(), QSize(201, 65));
    // (screen - window) / 2 in twips, to the nearest pixel.
    EXPECT_EQ(first.x(), 540);
    EXPECT_EQ(first.y(), 480);
    EXPECT_EQ(gui::WindowOf(form).geometry(), first);
}

// 201 x 65 pixels at 15 twips per pixel: the text box's width, and the container's top (32)
// plus its height (33). The X server, asked by another program, agrees.
TEST_F(MainWindow, ClientAreaIsTheTextBoxWideAndReachesTheContainersBottom)
{
    EXPECT_EQ(form.ScaleWidth(), 201.0f);
    EXPECT_EQ(form.ScaleHeight(), 65.0f);
    EXPECT_EQ(form.txtIP.Width(), 201.0f);
    EXPECT_EQ(form.txtIP.Height(), 33.0f);
    EXPECT_EQ(form.Picture1.Top(), 32.0f);
    EXPECT_EQ(form.Picture1.Height(), 33.0f);
    EXPECT_EQ(form.cmbClip.Width(), 197.0f);
    EXPECT_EQ(form.cmbClip.Height(), 29.0f);

    const std::string info = XProperty(gui::WindowOf(form), "xwininfo", { });
    EXPECT_EQ(XNumber(info, "Width"), 201);
    EXPECT_EQ(XNumber(info, "Height"), 65);
    const int left = XNumber(info, "Absolute upper-left X");
    const int top = XNumber(info, "Absolute upper-left Y");
    EXPECT_LE(std::abs(2 * left + 201 - XvfbServer::ScreenWidth), 1) << left;
    EXPECT_LE(std::abs(2 * top + 65 - XvfbServer::ScreenHeight), 1) << top;
}

TEST_F(MainWindow, CaptionsAreTheProgramsOwn)
{
    EXPECT_EQ(form.Caption(), u"Pondmark");
    EXPECT_EQ(form.cmbClip.Caption(), u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)");
    EXPECT_EQ(XProperty(gui::WindowOf(form), "xprop", { QStringLiteral("_NET_WM_NAME") }),
              "_NET_WM_NAME(UTF8_STRING) = \"Pondmark\"\n");
}

// Fixed single border: the window manager is told that the smallest and largest size are the
// same, and there is no minimize or maximize button.
TEST_F(MainWindow, HasAFixedSizeAndNoMinimizeOrMaximizeButton)
{
    EXPECT_EQ(gui::WindowOf(form).minimumSize(), QSize(201, 65));
    EXPECT_EQ(gui::WindowOf(form).maximumSize(), QSize(201, 65));
    const Qt::WindowFlags flags = gui::WindowOf(form).windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    const std::string hints = XProperty(gui::WindowOf(form), "xprop", { QStringLiteral("WM_NORMAL_HINTS") });
    EXPECT_NE(hints.find("minimum size: 201 by 65"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 201 by 65"), std::string::npos) << hints;
}

TEST_F(MainWindow, HasAnIconOfItsOwnAt16And32Pixels)
{
    const QList<QSize> sizes = gui::WindowOf(form).windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
}

TEST_F(MainWindow, ShowsThisComputersAddress)
{
    EXPECT_EQ(runtime::ToUtf8(form.txtIP.Text()), LocalIPNow());
    EXPECT_EQ(mainwindowtest::AddressProblem(runtime::ToUtf8(form.txtIP.Text())), "");
}

// Large bold Japanese-capable type, centred, in a box that is disabled, locked and multi-line.
TEST_F(MainWindow, TextBoxHasItsDesignSettings)
{
    EXPECT_FALSE(form.txtIP.Enabled());
    EXPECT_TRUE(form.txtIP.Locked());
    EXPECT_TRUE(form.txtIP.MultiLine());
    EXPECT_EQ(form.txtIP.Alignment(), gui::AlignmentConstants::vbCenter);
    const QFontInfo font(gui::WidgetOf(form.txtIP).font());
    EXPECT_TRUE(font.family() == QStringLiteral("IPAGothic") || font.family() == QStringLiteral("Noto Sans CJK JP")
                || font.family() == QStringLiteral("ＭＳ ゴシック"))
        << font.family().toStdString();
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pointSizeF(), 18.0);
    // The line of large type fits the box: nothing of it is scrolled out of sight.
    const auto& editor = static_cast<const QTextEdit&>(gui::WidgetOf(form.txtIP));
    EXPECT_LE(editor.document()->size().height(), static_cast<qreal>(editor.viewport()->height()));
}

// The address, as the X server holds the window's pixels: its text stands out from the box's
// background by at least 4.5:1, and the box still reads as one that cannot be typed into: it
// keeps its border, and its background is not the field of an editable box.
TEST_F(MainWindow, AddressIsDrawnAtAReadableContrast)
{
    QWidget& box = gui::WidgetOf(form.txtIP);
    box.repaint();  // painted and flushed to the X server before the grab, on the same connection
    const QRect inWindow(box.mapTo(&gui::WindowOf(form), QPoint(0, 0)), box.size());
    const QImage shot = gui::WindowOf(form).screen()->grabWindow(gui::WindowOf(form).winId(), inWindow.x(), inWindow.y(),
                                                           inWindow.width(), inWindow.height()).toImage();
    ASSERT_EQ(shot.size(), inWindow.size());

    const QRect inside = shot.rect().adjusted(3, 3, -3, -3);
    const QRgb background = CommonestColour(shot, inside);
    QRgb text = background;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (Contrast(shot.pixel(x, y), background) > Contrast(text, background))
                text = shot.pixel(x, y) & RGB_MASK;
    const double contrast = Contrast(text, background);
    RecordProperty("contrast", std::to_string(contrast));
    EXPECT_GE(contrast, 4.5) << Hex(text) << " on " << Hex(background);
    std::printf("address: %s on %s, contrast %.2f:1\n", Hex(text).c_str(), Hex(background).c_str(), contrast);

    EXPECT_NE(background, QApplication::palette().color(QPalette::Active, QPalette::Base).rgb() & RGB_MASK)
        << "the box looks like a field to type into";
    bool border = false;
    for (int x = inside.left(); x <= inside.right(); ++x)
        border = border || Contrast(shot.pixel(x, 0), background) > 1.1;
    EXPECT_TRUE(border) << "the box has no visible border";
}

// What assistive technologies are given (Qt's accessibility interfaces, which its AT-SPI bridge
// publishes): a window with its title, the address as the readable text of a named, read-only
// box, and the button's container as a panel, not as a second window frame.
TEST_F(MainWindow, IsExposedToAssistiveTechnologies)
{
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&gui::WindowOf(form));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Pondmark"));

    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(&gui::WidgetOf(form.txtIP));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("IPアドレス"));
    EXPECT_TRUE(box->state().readOnly);
    QAccessibleTextInterface* text = box->textInterface();
    ASSERT_NE(text, nullptr);
    const std::string read = text->text(0, text->characterCount()).toStdString();
    EXPECT_EQ(read, runtime::ToUtf8(form.txtIP.Text()));
    EXPECT_EQ(mainwindowtest::AddressProblem(read), "");

    QAccessibleInterface* container = QAccessible::queryAccessibleInterface(&gui::WidgetOf(form.Picture1));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->role(), QAccessible::Pane);
}

TEST_F(MainWindow, TextBoxNeverTakesTheFocus)
{
    QTest::mouseClick(&gui::WidgetOf(form.txtIP), Qt::LeftButton);
    EXPECT_NE(QApplication::focusWidget(), &gui::WidgetOf(form.txtIP));
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(&gui::WindowOf(form), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), &gui::WidgetOf(form.txtIP));
    }
    gui::WidgetOf(form.txtIP).setFocus();
    EXPECT_NE(QApplication::focusWidget(), &gui::WidgetOf(form.txtIP));
}

struct PressRow {
    const char* name;
    QStringList xdotool;  // a real press from the X server, by another program
};

void PrintTo(const PressRow& row, std::ostream* out)
{
    *out << row.name;
}

class MainWindowCopy : public MainWindow, public testing::WithParamInterface<PressRow> { };

// A click, Enter and Alt+C each put the address on the clipboard, where another program
// finds it.
TEST_P(MainWindowCopy, PutsTheAddressOnTheClipboard)
{
    gui::Clipboard::SetText(u"(before the copy)");
    QStringList arguments = GetParam().xdotool;
    arguments.replaceInStrings(QStringLiteral("WINDOW"), QString::number(gui::WindowOf(form).winId()));
    PressAndWait([&arguments] {
        const auto pressed = guitest::RunProcess(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(pressed.finished && pressed.exitCode == 0) << pressed.errors;
    });

    const auto read = guitest::ReadClipboardElsewhere();
    ASSERT_TRUE(read.finished);
    EXPECT_EQ(read.output, LocalIPNow());
    EXPECT_EQ(mainwindowtest::AddressProblem(read.output), "");
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, MainWindowCopy,
    testing::Values(PressRow { "Click", { "mousemove", "--window", "WINDOW", "100", "48", "click", "1" } },
                    PressRow { "Enter", { "key", "Return" } }, PressRow { "AltC", { "key", "alt+c" } }),
    [](const testing::TestParamInfo<PressRow>& row) { return std::string(row.param.name); });

// Each copy reads the address again and leaves the text box as it was: after a change of
// network the clipboard gets the new address while the box still shows the old one.
TEST_F(MainWindow, CopyReadsTheAddressAfreshAndLeavesTheTextBox)
{
    form.txtIP.Text(u"203.0.113.9");
    PressAndWait([this] { QTest::mouseClick(&Button(), Qt::LeftButton); });

    EXPECT_EQ(form.txtIP.Text(), u"203.0.113.9");
    const auto read = guitest::ReadClipboardElsewhere();
    ASSERT_TRUE(read.finished);
    EXPECT_EQ(read.output, LocalIPNow());
    EXPECT_EQ(mainwindowtest::AddressProblem(read.output), "");
}

// Closing the window unloads the form (and with it the socket component), hides the window,
// and ends the application's loop, as the program ends when its window is closed.
TEST_F(MainWindow, ClosingTheWindowUnloadsItAndEndsTheProgram)
{
    QMetaObject::invokeMethod(&gui::WindowOf(form), [this] { gui::WindowOf(form).close(); }, Qt::QueuedConnection);
    // Only turns a loop that never ends into a failure.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    safety.start(guitest::SafetyTimeout);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(form.Loaded());
    EXPECT_FALSE(gui::WindowOf(form).isVisible());
}

}

}  // namespace pondmark
