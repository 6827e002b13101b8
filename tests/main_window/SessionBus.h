#pragma once

// A private D-Bus session bus for one test: dbus-daemon on a socket of its own, with a runtime
// directory of its own, so that what it starts on demand (the accessibility bus of AT-SPI) is
// the test's alone. It runs on the test's X display.

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace pondmark {

namespace mainwindowtest {

class SessionBus {
public:
    // Starts the bus and waits until it accepts connections. On failure Address() is empty.
    SessionBus();
    // Stops the bus (what it started ends with it) and reaps it.
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    [[nodiscard]] const QString& Address() const noexcept { return m_address; }
    [[nodiscard]] const QString& Error() const noexcept { return m_error; }
    [[nodiscard]] QString RuntimeDirectory() const { return m_runtime.path(); }

private:
    QTemporaryDir m_runtime;
    pid_t m_pid { -1 };
    QString m_address;
    QString m_error;
};

}

}  // namespace pondmark
