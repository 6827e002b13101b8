/*
 * Turns asynchronous happenings into calls that return a result, by running Qt's event loop until
 * a flag is set or a time limit passes. Waiting for a window event and running another program
 * both rest on the same wait object: a filter or a signal sets it, and the caller runs the loop.
 * Since the loop keeps going, this process can answer X requests from the program it is waiting
 * for.
 */
#include "tests/platform/gui/GuiTestSupport.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <QWidget>

namespace pondmark {

namespace guitest {

void EventWait::Done()
{
    // The flag is an atomic and the wake-up a call by name, so nothing made on this thread travels
    // through Qt's queue, whose locks a thread sanitizer cannot see.
    m_done.store(true, std::memory_order_release);
    // quit() does nothing to a loop that is not yet running. Queued, it also works when Done()
    // falls between the first check in Wait() and exec(): the loop then ends as soon as it handles
    // the call.
    QMetaObject::invokeMethod(&m_loop, "quit", Qt::QueuedConnection);
}

bool EventWait::Wait(std::chrono::milliseconds timeout)
{
    if (m_done.load(std::memory_order_acquire))
        return true;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &m_loop, [this] { m_loop.quit(); });
    safety.start(timeout);
    m_loop.exec();
    // The loop ends the same way for both causes, so the flag decides; a Done() that comes just as
    // the time runs out still counts.
    return m_done.load(std::memory_order_acquire);
}

namespace {

class EventSpy final : public QObject {
public:
    EventSpy(QEvent::Type type, EventWait& wait) : m_type(type), m_wait(wait) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == m_type)
            m_wait.Done();
        // The base class answers false, so the event goes on to the watched object and is merely
        // observed here.
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
    EventWait& m_wait;
};

}

bool WaitForEvent(QObject& object, QEvent::Type type, const std::function<bool()>& alreadyThere)
{
    EventWait wait;
    EventSpy spy(type, wait);
    object.installEventFilter(&spy);
    // Checked after the filter is in place, so an event between the check and the wait counts.
    if (alreadyThere && alreadyThere())
        wait.Done();
    const bool seen = wait.Wait();
    object.removeEventFilter(&spy);
    return seen;
}

bool WaitUntilActive(QWidget& window)
{
    return WaitForEvent(window, QEvent::WindowActivate, [&window] { return QApplication::activeWindow() == &window; });
}

ProcessResult RunProcess(const QString& program, const QStringList& arguments)
{
    ProcessResult result;
    QProcess process;
    EventWait wait;
    QObject::connect(&process, &QProcess::finished, &process, [&] { wait.Done(); });
    // A program that cannot be started gives no finished signal, so this error must end the wait.
    // Other errors are left to finished or to the timeout.
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            wait.Done();
    });
    process.start(program, arguments);
    if (!wait.Wait()) {
        // Killed and reaped before the return, since a QProcess should not be destroyed with its
        // program running. The result keeps its defaults: not finished, exit code -1.
        process.kill();
        process.waitForFinished();
        return result;
    }
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit
        || process.error() == QProcess::FailedToStart)
        return result;
    result.finished = true;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput().toStdString();
    result.errors = process.readAllStandardError().toStdString();
    return result;
}

ProcessResult ReadClipboardElsewhere()
{
    return RunProcess(QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard") });
}

}

}  // namespace pondmark
