#pragma once

// Qt cannot start without a display: when its platform plugin finds none (no DISPLAY or
// WAYLAND_DISPLAY, a server that does not answer, a -display or -platform that does not fit), it
// reports a fatal message and aborts. While a DisplayFailureExit lives, such a failure instead
// ends the program with status 1 and one line on standard error that says why, after the
// program's name ("pondmark: cannot open the window: could not connect to display :7"). Qt's platform messages are held meanwhile
// and passed on once the application exists; every other message goes on at once.
//
// Made just before the QApplication, on the main thread, and released right after it.

#include <QString>
#include <QtMessageHandler>

#include <string>
#include <string_view>
#include <vector>

namespace pondmark {

namespace gui {

class DisplayFailureExit {
public:
    explicit DisplayFailureExit(std::string_view programName);
    // Passes on the messages held back, and gives Qt's messages back to the handler before.
    ~DisplayFailureExit();
    DisplayFailureExit(const DisplayFailureExit&) = delete;
    DisplayFailureExit& operator=(const DisplayFailureExit&) = delete;

private:
    struct HeldMessage {
        QtMsgType type;
        QString category;
        QString text;
    };

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    std::string m_programName;
    QtMessageHandler m_previous { nullptr };
    std::vector<HeldMessage> m_held;
};

}

}  // namespace pondmark
