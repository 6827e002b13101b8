#pragma once

// A real window manager on a test's X server, from construction to destruction: openbox (the one
// that the desktop tests use throughout) or IceWM (one that honours the Motif hints that openbox
// does not). Constructed once the manager handles requests; stopped and reaped when it goes.

#include <QTemporaryDir>

#include <string>
#include <sys/types.h>

namespace pondmark {

namespace mainwindowtest {

enum class WindowManagerKind { Openbox, IceWM };

[[nodiscard]] const char* NameOf(WindowManagerKind kind) noexcept;
// Whether the manager's program is installed here.
[[nodiscard]] bool Installed(WindowManagerKind kind);

class WindowManager {
public:
    // On `display` (as DISPLAY spells it); on failure Error() says why.
    WindowManager(WindowManagerKind kind, const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    [[nodiscard]] const std::string& Error() const noexcept { return m_error; }

private:
    void StartOpenbox(const std::string& display);
    void StartIceWM(const std::string& display);

    QTemporaryDir m_directory;
    pid_t m_pid { -1 };
    std::string m_error;
};

}

}  // namespace pondmark
