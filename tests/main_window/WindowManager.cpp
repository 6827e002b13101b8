#include "tests/main_window/WindowManager.h"

#include "tests/main_window/RootWatch.h"
#include "tests/platform/gui/ChildProcess.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pondmark {

namespace mainwindowtest {

namespace {

// This process's environment with DISPLAY set to `display`.
std::vector<std::string> EnvironmentOn(const std::string& display)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (!std::string(*variable).starts_with("DISPLAY="))
            environment.emplace_back(*variable);
    }
    environment.push_back("DISPLAY=" + display);
    return environment;
}

}

const char* NameOf(WindowManagerKind kind) noexcept
{
    return kind == WindowManagerKind::Openbox ? "openbox" : "icewm";
}

bool Installed(WindowManagerKind kind)
{
    return !QStandardPaths::findExecutable(QString::fromUtf8(NameOf(kind))).isEmpty();
}

WindowManager::WindowManager(WindowManagerKind kind, const std::string& display)
{
    RootWatch watch(display);
    if (!watch.Ok()) {
        m_error = "cannot watch the root window";
        return;
    }
    if (watch.HasWindowManager()) {
        m_error = "a window manager runs already";
        return;
    }
    if (!m_directory.isValid()) {
        m_error = "cannot make a directory";
        return;
    }
    if (kind == WindowManagerKind::Openbox)
        StartOpenbox(display);
    else
        StartIceWM(display);
    if (m_error.empty() && !watch.HasWindowManager())
        m_error = std::string(NameOf(kind)) + " did not start";
}

WindowManager::~WindowManager()
{
    guitest::StopChild(m_pid);
}

void WindowManager::StartOpenbox(const std::string& display)
{
    // openbox runs its --startup command once it has started, and only then handles requests
    // (what reaches it earlier may be dropped): the command writes to a FIFO that this waits on.
    const std::string fifo = m_directory.path().toStdString() + "/started";
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        m_error = "cannot make the FIFO";
        return;
    }
    const int started = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    guitest::ChildStart start;
    start.arguments = { "openbox", "--sm-disable", "--startup", "sh -c 'echo > \"" + fifo + "\"'" };
    start.environment = EnvironmentOn(display);
    m_pid = guitest::StartChild(start);
    if (m_pid < 0 || started < 0) {
        m_error = "cannot start openbox";
        if (started >= 0)
            ::close(started);
        return;
    }
    pollfd ready { started, POLLIN, 0 };
    int polled = 0;
    do
        polled = ::poll(&ready, 1, static_cast<int>(guitest::SafetyTimeout.count()));
    while (polled < 0 && errno == EINTR);
    ::close(started);
    if (polled <= 0)
        m_error = "openbox did not start";
}

void WindowManager::StartIceWM(const std::string& display)
{
    RootWatch watch(display);
    // IceWM's own settings directory, empty, so that nobody's preferences change what it offers;
    // and no task bar, which would take screen space of its own.
    const std::string home = m_directory.path().toStdString();
    guitest::ChildStart start;
    start.arguments = { "icewm", "--display=" + display };
    start.environment = EnvironmentOn(display);
    start.environment.push_back("ICEWM_PRIVCFG=" + home);
    std::ofstream(home + "/preferences") << "ShowTaskBar=0\n";
    m_pid = guitest::StartChild(start);
    if (m_pid < 0) {
        m_error = "cannot start icewm";
        return;
    }
    // IceWM says that it manages the screen once it has taken the root window over.
    const xcb_atom_t check = watch.Atom("_NET_SUPPORTING_WM_CHECK");
    const bool started = watch.ConsumeUntil(
        [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return notify.window == watch.Root() && notify.atom == check;
        },
        guitest::SafetyTimeout);
    if (!started && !watch.HasWindowManager())
        m_error = "icewm did not start";
}

}

}  // namespace pondmark
