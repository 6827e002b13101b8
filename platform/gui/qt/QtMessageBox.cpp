#include "platform/gui/qt/QtMessageBox.h"

#include "platform/gui/qt/QtText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QWidget>

#include <array>
#include <condition_variable>
#include <mutex>
#include <span>
#include <utility>

namespace pondmark {

namespace gui {

namespace {

using runtime::vbAbort;
using runtime::vbAbortRetryIgnore;
using runtime::vbCancel;
using runtime::vbCritical;
using runtime::vbExclamation;
using runtime::vbIgnore;
using runtime::vbInformation;
using runtime::vbNo;
using runtime::vbOKCancel;
using runtime::vbQuestion;
using runtime::vbRetry;
using runtime::vbRetryCancel;
using runtime::vbYes;
using runtime::vbYesNo;
using runtime::vbYesNoCancel;

struct ButtonChoice {
    QMessageBox::StandardButton button;
    std::int32_t answer;
};

// The buttons of each style, in their classic order (the order the default-button flags count).
constexpr std::array<ButtonChoice, 1> OkOnly { { { QMessageBox::Ok, runtime::vbOK } } };
constexpr std::array<ButtonChoice, 2> OkCancel { { { QMessageBox::Ok, runtime::vbOK }, { QMessageBox::Cancel, vbCancel } } };
constexpr std::array<ButtonChoice, 3> AbortRetryIgnore {
    { { QMessageBox::Abort, vbAbort }, { QMessageBox::Retry, vbRetry }, { QMessageBox::Ignore, vbIgnore } }
};
constexpr std::array<ButtonChoice, 3> YesNoCancel {
    { { QMessageBox::Yes, vbYes }, { QMessageBox::No, vbNo }, { QMessageBox::Cancel, vbCancel } }
};
constexpr std::array<ButtonChoice, 2> YesNo { { { QMessageBox::Yes, vbYes }, { QMessageBox::No, vbNo } } };
constexpr std::array<ButtonChoice, 2> RetryCancel { { { QMessageBox::Retry, vbRetry }, { QMessageBox::Cancel, vbCancel } } };

std::span<const ButtonChoice> ButtonsOf(std::int32_t style)
{
    switch (style & 0x0F) {
    case vbOKCancel:
        return OkCancel;
    case vbAbortRetryIgnore:
        return AbortRetryIgnore;
    case vbYesNoCancel:
        return YesNoCancel;
    case vbYesNo:
        return YesNo;
    case vbRetryCancel:
        return RetryCancel;
    default:
        return OkOnly;  // vbOKOnly, and button sets that this system does not have
    }
}

QMessageBox::Icon IconOf(std::int32_t style)
{
    switch (style & 0x70) {
    case vbCritical:
        return QMessageBox::Critical;
    case vbQuestion:
        return QMessageBox::Question;
    case vbExclamation:
        return QMessageBox::Warning;
    case vbInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

std::int32_t ShowHere(const runtime::MessageBoxRequest& request, const std::stop_token& abandon)
{
    if (abandon.stop_requested())
        return runtime::DismissedAnswer(request.style);
    const auto buttons = ButtonsOf(request.style);
    QMessageBox box(IconOf(request.style), ToQString(request.caption), ToQString(request.text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    // The text is the caller's, shown as it stands: never read as markup.
    box.setTextFormat(Qt::PlainText);
    for (const ButtonChoice& choice : buttons)
        box.addButton(choice.button);
    const auto defaultIndex = static_cast<std::size_t>((request.style >> 8) & 0x3);
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].button);
    // Abandoned while it is up: closed as if dismissed. The stop may come on any thread, so the
    // close is queued to the box's own; a close still queued when the box has gone is dropped
    // with it.
    const std::stop_callback close(abandon, [&box] {
        QMetaObject::invokeMethod(&box, [&box] { box.reject(); }, Qt::QueuedConnection);
    });
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (const ButtonChoice& choice : buttons) {
        if (clicked && clicked == box.button(choice.button))
            return choice.answer;
    }
    return runtime::DismissedAnswer(request.style);
}

// The reply to one carried request. The queued call holds the only Answer; it gives the reply
// when the box is closed, and its destructor gives the dismissed answer if the call is dropped
// unrun (its receiver or the event loop went first), so the caller never waits forever.
struct Reply {
    std::mutex mutex;
    std::condition_variable answered;
    bool done { false };
    std::int32_t answer { runtime::vbOK };

    void Give(std::int32_t value)
    {
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            answer = value;
        }
        answered.notify_all();
    }

    std::int32_t Wait()
    {
        std::unique_lock lock(mutex);
        answered.wait(lock, [this] { return done; });
        return answer;
    }
};

// One lock for all calls handed to the GUI thread; found without reading anything of the call.
std::mutex& HandOverLock()
{
    static std::mutex lock;
    return lock;
}

class Answer {
public:
    Answer(std::shared_ptr<Reply> reply, std::int32_t dismissed) : m_reply(std::move(reply)), m_dismissed(dismissed) { }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() { m_reply->Give(m_dismissed); }

    void Give(std::int32_t value) { m_reply->Give(value); }

private:
    std::shared_ptr<Reply> m_reply;
    std::int32_t m_dismissed;
};

}

QtMessageBox::QtMessageBox()
    : m_receiver(std::make_unique<QObject>())
    , m_guiThread(QThread::currentThread())
{
}

QtMessageBox::~QtMessageBox()
{
    // A QObject may only be deleted on its own thread; from elsewhere the GUI thread does it.
    if (QThread::currentThread() != m_guiThread)
        m_receiver.release()->deleteLater();
}

std::int32_t QtMessageBox::Show(const runtime::MessageBoxRequest& request, std::stop_token abandon)
{
    if (QThread::currentThread() == m_guiThread)
        return ShowHere(request, abandon);

    const std::int32_t dismissed = runtime::DismissedAnswer(request.style);
    if (abandon.stop_requested())
        return dismissed;
    auto reply = std::make_shared<Reply>();
    auto answer = std::make_shared<Answer>(reply, dismissed);
    bool queued = false;
    {
        // Held while the call is queued and taken first by the call itself, so that the call
        // visibly runs after all that this thread did to queue it: Qt's queue hands it over under
        // locks of its own, which a thread sanitizer does not see.
        const std::lock_guard handOver(HandOverLock());
        queued = QMetaObject::invokeMethod(
            m_receiver.get(),
            [answer, request, abandon] {
                { const std::lock_guard taken(HandOverLock()); }
                answer->Give(ShowHere(request, abandon));
            },
            Qt::QueuedConnection);
    }
    // From here only the queued call holds the answer, so dropping that call answers too.
    answer.reset();
    if (!queued)
        return dismissed;
    // The caller is going away: it stops waiting now, whatever the GUI thread is doing.
    const std::stop_callback stopWaiting(abandon, [&reply, dismissed] { reply->Give(dismissed); });
    return reply->Wait();
}

}

}  // namespace pondmark
