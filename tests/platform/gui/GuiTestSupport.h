#pragma once

// What the GUI tests share: each test process runs on its own Xvfb with a QApplication made
// once for the whole run (GuiTestMain.cpp), and waits on events of the real Qt loop, with a
// generous safety timeout that only turns a hang into a failure.

#include <QEvent>
#include <QEventLoop>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

class QObject;
class QWidget;

namespace pondmark {

namespace guitest {

inline constexpr std::chrono::milliseconds SafetyTimeout { 30'000 };

// The X display of this test process (":N").
[[nodiscard]] const std::string& DisplayName();

// Runs Qt's event loop until Done() has been called, on any thread.
class EventWait {
public:
    EventWait() = default;
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    void Done();
    // False when the safety timeout passed first. GUI thread.
    [[nodiscard]] bool Wait(std::chrono::milliseconds timeout = SafetyTimeout);

private:
    QEventLoop m_loop;
    std::atomic<bool> m_done { false };
};

// Runs Qt's event loop until `object` receives an event of `type` (true), or the timeout. When
// `alreadyThere` holds at the start, returns at once.
[[nodiscard]] bool WaitForEvent(QObject& object, QEvent::Type type, const std::function<bool()>& alreadyThere = { });

// Shows nothing itself: waits until `window` is the active window (keyboard input goes there).
[[nodiscard]] bool WaitUntilActive(QWidget& window);

struct ProcessResult {
    bool finished { false };  // false: could not start, or hung past the timeout
    int exitCode { -1 };
    std::string output;
    std::string errors;
};

// Runs another program on this test's display to its end while Qt's loop keeps running, so
// that it can talk to this process's windows and clipboard.
[[nodiscard]] ProcessResult RunProcess(const QString& program, const QStringList& arguments);

// The clipboard as another process sees it: `xclip -o -selection clipboard`.
[[nodiscard]] ProcessResult ReadClipboardElsewhere();

}

}  // namespace pondmark
