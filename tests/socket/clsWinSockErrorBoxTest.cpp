// The error report's message box in thread mode, in a Qt program as users build one (the win32
// queue run from Qt's loop, the Qt message box): the box is raised on the send pump's worker and
// carried to the GUI thread, while the GUI thread may release the component, which waits for
// that worker. Neither may wait for the other.

#include "platform/gui/qt/MessageQueueHook.h"
#include "platform/gui/qt/QtMessageBox.h"
#include "platform/runtime/MessageBox.h"
#include "socket/clsWinSock.h"
#include "tests/platform/gui/GuiTestSupport.h"
#include "tests/socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace pondmark {

using namespace sockettest;

namespace {

// Counts the message boxes shown and hidden, and lets a row act when one is shown.
class BoxWatcher final : public QObject {
public:
    BoxWatcher() { qApp->installEventFilter(this); }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }

    int shown { 0 };
    int hidden { 0 };
    std::function<void()> onShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (qobject_cast<QMessageBox*>(watched) != nullptr) {
            if (event->type() == QEvent::Show) {
                ++shown;
                if (onShown)
                    QMetaObject::invokeMethod(qApp, onShown, Qt::QueuedConnection);
            } else if (event->type() == QEvent::Hide) {
                ++hidden;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// When the window is asked to release the component: from the Error handler on the worker
// (before the box is carried over), or once the box is up.
enum class ReleaseAsked { FromTheErrorHandler, WhileTheBoxIsUp };

struct Row {
    const char* name;
    ReleaseAsked when;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class ErrorBoxListener final : public clsWinSockEvents {
public:
    guitest::EventWait connected;
    guitest::EventWait closedByPeer;
    std::atomic<int> errors { 0 };
    std::function<void()> onError;  // on the worker

    void Connect() override { connected.Done(); }
    void DisConnect() override { closedByPeer.Done(); }
    void Error(std::int16_t&, std::u16string&, std::int32_t&, std::u16string&, std::u16string&, std::int32_t&,
               runtime::Boolean& CancelDisplay) override
    {
        ++errors;
        CancelDisplay = runtime::False;  // "show the error"
        if (onError)
            onError();
    }
};

class ErrorBoxRelease : public testing::TestWithParam<Row> {
protected:
    void SetUp() override { m_previous = runtime::SetMessageBoxService(std::make_shared<gui::QtMessageBox>()); }
    void TearDown() override { (void)runtime::SetMessageBoxService(m_previous); }

    gui::MessageQueueHook hook;
    OwnerWindow window;
    PeerListener peer;

private:
    std::shared_ptr<runtime::MessageBoxService> m_previous;
};

// "Show the error, drop the connection": the listener asks for the box and asks the window to
// release the component. The release ends (a hang here is the deadlock), and the box is not
// left on the screen for a component that is gone.
TEST_P(ErrorBoxRelease, EndsAndLeavesNoBox)
{
    BoxWatcher boxes;
    ErrorBoxListener listener;
    auto component = runtime::MakeRef<clsWinSock>();
    component->AddListener(&listener);
    window.Own(*component);
    component->Connect(u"127.0.0.1", peer.Port());
    ASSERT_TRUE(listener.connected.Wait());
    Fd server = peer.Accept();
    ASSERT_TRUE(server.Valid());
    ResetClose(server);
    ASSERT_TRUE(listener.closedByPeer.Wait());

    guitest::EventWait released;
    const auto release = [&] {
        component->RemoveListener(&listener);
        component = nullptr;
        released.Done();
    };
    if (GetParam().when == ReleaseAsked::FromTheErrorHandler)
        listener.onError = [&] { QMetaObject::invokeMethod(qApp, release, Qt::QueuedConnection); };
    else
        boxes.onShown = release;

    // The send that SendData makes here fails on the reset connection; the worker reports it.
    component->SendData(BytesOf("request"));
    ASSERT_TRUE(released.Wait());
    EXPECT_EQ(listener.errors.load(), 1);

    // Whatever Qt still had queued for the box has run by the time this call does.
    guitest::EventWait drained;
    QMetaObject::invokeMethod(qApp, [&] { drained.Done(); }, Qt::QueuedConnection);
    ASSERT_TRUE(drained.Wait());
    EXPECT_EQ(boxes.hidden, boxes.shown);
    if (GetParam().when == ReleaseAsked::FromTheErrorHandler)
        EXPECT_EQ(boxes.shown, 0);
    else
        EXPECT_EQ(boxes.shown, 1);
}

INSTANTIATE_TEST_SUITE_P(ErrorBoxRelease, ErrorBoxRelease,
                         testing::Values(Row { "FromTheErrorHandler", ReleaseAsked::FromTheErrorHandler },
                                         Row { "WhileTheBoxIsUp", ReleaseAsked::WhileTheBoxIsUp }),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}

}  // namespace pondmark
