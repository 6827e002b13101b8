/*
 * Checks how the Qt message box service turns a request's style, text and caption into a
 * QMessageBox, and which answer comes back for the pressed button. MsgBox and Show block until the
 * box closes, so each test first sets up a BoxWatcher, which records the box as it appears and
 * queues the click that ends it. The table of rows runs through two tests, one calling from a
 * worker and one on the GUI thread.
 */
#include "platform/gui/qt/QtMessageBox.h"
#include "platform/runtime/MessageBox.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace pondmark {

namespace {

// What the box looked like when it appeared, seen from the GUI thread; it then presses
// `press` with a real mouse click.
class BoxWatcher final : public QObject {
public:
    // A filter on the application sees the events of the GUI thread's objects before they do, so
    // the watcher finds a box that is created inside the service. It has to exist before the box
    // is shown.
    explicit BoxWatcher(QMessageBox::StandardButton press) : m_press(press) { qApp->installEventFilter(this); }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }

    int shown { 0 };
    bool onGuiThread { false };
    std::string text;
    std::string caption;
    QMessageBox::Icon icon { QMessageBox::NoIcon };
    QMessageBox::StandardButton defaultButton { QMessageBox::NoButton };
    int buttons { 0 };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        // The cast gives null for other objects, so their Show events are passed over.
        if (box && event->type() == QEvent::Show) {
            ++shown;
            onGuiThread = QThread::currentThread() == qApp->thread();
            text = box->text().toStdString();
            caption = box->windowTitle().toStdString();
            icon = box->icon();
            // The default button is kept as its standard role, which can be compared with the row.
            defaultButton = box->standardButton(box->defaultButton());
            buttons = static_cast<int>(box->buttons().size());
            // The click is queued because the box is not yet in its loop during Show. The box is
            // the context of the call, so the call is dropped if the box goes first, and the
            // QPointer covers a button that has gone. If the box lacks the wanted button, nothing
            // is clicked.
            QPointer<QAbstractButton> button = box->button(m_press);
            // Pressed once the box's own loop runs.
            QMetaObject::invokeMethod(
                box, [button] { if (button) QTest::mouseClick(button.data(), Qt::LeftButton); }, Qt::QueuedConnection);
        }
        // The base class returns false, so the event still reaches the box.
        return QObject::eventFilter(watched, event);
    }

private:
    QMessageBox::StandardButton m_press;
};

// The request's style and the button to press, followed by what must come of them: the answer, the
// number of buttons, the icon and the default button.
struct BoxRow {
    const char* name;
    std::int32_t style;
    QMessageBox::StandardButton press;
    std::int32_t answer;
    int buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton defaultButton;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoxRow.
void PrintTo(const BoxRow& row, std::ostream* out)
{
    *out << row.name;
}

class GuiMessageBox : public testing::TestWithParam<BoxRow> {
protected:
    // The service is one for the whole process, so the previous one is kept and put back by
    // TearDown for the tests that follow.
    void SetUp() override { m_previous = runtime::SetMessageBoxService(service); }
    void TearDown() override { runtime::SetMessageBoxService(m_previous); }

    runtime::MessageBoxRequest Request() const
    {
        runtime::MessageBoxRequest request;
        request.text = u"接続がリモート側のマシンからリセットされました。";
        request.caption = u"Pondmark";
        request.style = GetParam().style;
        return request;
    }

    void ExpectTheBoxOfTheRow(const BoxWatcher& watcher) const
    {
        EXPECT_EQ(watcher.shown, 1);
        EXPECT_TRUE(watcher.onGuiThread);
        EXPECT_EQ(watcher.text, "接続がリモート側のマシンからリセットされました。");
        EXPECT_EQ(watcher.caption, "Pondmark");
        EXPECT_EQ(watcher.buttons, GetParam().buttons);
        EXPECT_EQ(watcher.icon, GetParam().icon);
        EXPECT_EQ(watcher.defaultButton, GetParam().defaultButton);
    }

    std::shared_ptr<gui::QtMessageBox> service { std::make_shared<gui::QtMessageBox>() };

private:
    std::shared_ptr<runtime::MessageBoxService> m_previous;
};

// A worker's box (the send pump reports its errors on its worker) is carried over to the GUI
// thread, shown there, and the pressed button comes back to the worker.
TEST_P(GuiMessageBox, FromAWorkerIsShownOnTheGuiThreadAndAnswersTheWorker)
{
    BoxWatcher watcher(GetParam().press);
    guitest::EventWait answered;
    std::atomic<std::int32_t> answer { 0 };
    const auto request = Request();
    std::thread worker([&] {
        answer = runtime::MsgBox(request);
        answered.Done();
    });
    // The box is shown and clicked on this thread while the worker is blocked in MsgBox, so this
    // wait has to let GUI events run. Joining at once would leave both threads waiting for each
    // other.
    const bool done = answered.Wait();
    // Joined ahead of the assertion, because a failed ASSERT returns from the test, and destroying
    // a joinable std::thread ends the process.
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(answer.load(), GetParam().answer);
    ExpectTheBoxOfTheRow(watcher);
}

TEST_P(GuiMessageBox, OnTheGuiThreadIsShownAtOnce)
{
    BoxWatcher watcher(GetParam().press);
    EXPECT_EQ(runtime::MsgBox(Request()), GetParam().answer);
    ExpectTheBoxOfTheRow(watcher);
}

using Box = QMessageBox;
// In OkCancelCritical, AbortRetryIgnore and RetryCancelInformation the pressed button is not the
// default, so an answer merely taken from the default would fail. YesNoThirdDefaultMissing asks
// for a third default among two buttons and expects the first, Yes.
INSTANTIATE_TEST_SUITE_P(
    GuiMessageBox, GuiMessageBox,
    testing::Values(BoxRow { "OkOnly", runtime::vbOKOnly, Box::Ok, runtime::vbOK, 1, Box::NoIcon, Box::Ok },
                    BoxRow { "OkCancelCritical", runtime::vbOKCancel | runtime::vbCritical, Box::Cancel, runtime::vbCancel, 2, Box::Critical, Box::Ok },
                    BoxRow { "AbortRetryIgnore", runtime::vbAbortRetryIgnore | runtime::vbExclamation, Box::Retry, runtime::vbRetry, 3, Box::Warning, Box::Abort },
                    BoxRow { "YesNoCancelSecondDefault", runtime::vbYesNoCancel | runtime::vbQuestion | runtime::vbDefaultButton2, Box::No, runtime::vbNo, 3, Box::Question, Box::No },
                    BoxRow { "YesNoThirdDefaultMissing", runtime::vbYesNo | runtime::vbDefaultButton3, Box::Yes, runtime::vbYes, 2, Box::NoIcon, Box::Yes },
                    BoxRow { "RetryCancelInformation", runtime::vbRetryCancel | runtime::vbInformation, Box::Cancel, runtime::vbCancel, 2, Box::Information, Box::Retry }),
    [](const testing::TestParamInfo<BoxRow>& row) { return std::string(row.param.name); });

// The text is the caller's own words, never markup.
TEST(GuiMessageBoxText, IsShownAsPlainText)
{
    gui::QtMessageBox service;
    BoxWatcher watcher(QMessageBox::Ok);
    runtime::MessageBoxRequest request;
    request.text = u"<b>10.0.0.1</b> & <i>x</i>";
    // The style is left as the request has it by default, which must give a box with the Ok button
    // that the watcher presses.
    EXPECT_EQ(service.Show(request, {}), runtime::vbOK);
    EXPECT_EQ(watcher.text, "<b>10.0.0.1</b> & <i>x</i>");
}

// Destroyed on a worker (the last holder of the service may be one), it leaves its GUI-thread
// part to the GUI thread, which then still shows what it is asked.
TEST(GuiMessageBoxLifetime, MayBeDestroyedOnAWorker)
{
    // Held by pointer so that the worker can run the destructor itself.
    auto service = std::make_unique<gui::QtMessageBox>();
    std::thread worker([&service] { service.reset(); });
    worker.join();
    guitest::EventWait processed;
    processed.Done();
    ASSERT_TRUE(processed.Wait());

    gui::QtMessageBox again;
    BoxWatcher watcher(QMessageBox::Ok);
    EXPECT_EQ(again.Show({}, {}), runtime::vbOK);
    EXPECT_EQ(watcher.shown, 1);
}

}

}  // namespace pondmark
