#include "bench/StartupBench.h"

#include "bench/Harness.h"
#include "bench/PosixSocket.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pondmark {

namespace bench::startup {

namespace {

// The program may have gone (and its windows with it) while a request about them is under way.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Waits until fd is readable; false when the safety timeout ran out.
bool WaitReadable(int fd)
{
    pollfd watch { fd, POLLIN, 0 };
    const auto timeout = static_cast<int>(std::chrono::milliseconds(kSafetyTimeout).count());
    for (;;) {
        const int ready = ::poll(&watch, 1, timeout);
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// The server fills a newly mapped window with its background before the program draws
// anything; that is not the window shown. The program's own paint puts the address (or, in
// the bare window, its stand-in) in the text box at the top: the upper half of the window,
// inside the box's frame, then holds more than one colour.
bool HasText(Display* display, Window window)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 16 || attributes.height < 16)
        return false;
    const int margin = 4;
    const int width = attributes.width - 2 * margin;
    const int height = attributes.height / 2 - 2 * margin;
    if (width <= 0 || height <= 0)
        return false;
    XImage* image = XGetImage(display, window, margin, margin, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < height && !varied; ++y)
        for (int x = 0; x < width && !varied; ++x)
            varied = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return varied;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const posix_spawn_file_actions_t* actions)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        throw JobFailure("cannot start " + arguments[0]);
    return child;
}

}

struct PrivateDisplay::State {
    pid_t server { 0 };
    std::string name;
    Display* display { nullptr };
    int damageEvent { 0 };
    std::vector<std::string> environment;
    std::string runtimeDirectory;
};

PrivateDisplay::PrivateDisplay() : m_state(std::make_unique<State>())
{
    // Xvfb picks a free display number itself and writes it to the descriptor it is given.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        FailWithErrno("pipe2");
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end must survive exec under a known number.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    try {
        m_state->server = Spawn({ "/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" },
                                { "PATH=/usr/bin:/bin" }, &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();

    std::string number;
    char text[32];
    while (number.find('\n') == std::string::npos) {
        if (!WaitReadable(readEnd.Get()))
            throw JobFailure("Xvfb did not start");
        const ssize_t got = ::read(readEnd.Get(), text, sizeof text);
        if (got <= 0)
            throw JobFailure("Xvfb did not start");
        number.append(text, static_cast<std::size_t>(got));
    }
    number.resize(number.find('\n'));
    m_state->name = ":" + number;

    XSetErrorHandler(&IgnoreXError);
    m_state->display = XOpenDisplay(m_state->name.c_str());
    if (!m_state->display)
        throw JobFailure("cannot open the private display");
    int damageError = 0;
    if (!XDamageQueryExtension(m_state->display, &m_state->damageEvent, &damageError))
        throw JobFailure("the X server has no DAMAGE extension");
    XSelectInput(m_state->display, DefaultRootWindow(m_state->display), SubstructureNotifyMask);
    XSync(m_state->display, False);

    // The programs get this environment, with the private display and Qt on X11.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=") ||
            variable.starts_with("QT_QPA_PLATFORM=") || variable.starts_with("XDG_RUNTIME_DIR="))
            continue;
        m_state->environment.emplace_back(variable);
    }
    m_state->environment.push_back("DISPLAY=" + m_state->name);
    m_state->environment.push_back("QT_QPA_PLATFORM=xcb");
    // A runtime directory of their own, as a desktop session gives one (Qt asks for it).
    std::string runtime = (std::filesystem::temp_directory_path() / "pondmark-bench-XXXXXX").string();
    if (::mkdtemp(runtime.data()) == nullptr)
        FailWithErrno("mkdtemp");
    m_state->runtimeDirectory = runtime;
    m_state->environment.push_back("XDG_RUNTIME_DIR=" + runtime);
}

PrivateDisplay::~PrivateDisplay()
{
    if (!m_state->runtimeDirectory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_state->runtimeDirectory, ignored);
    }
    if (m_state->display)
        XCloseDisplay(m_state->display);
    if (m_state->server > 0) {
        ::kill(m_state->server, SIGTERM);
        int status = 0;
        (void)::waitpid(m_state->server, &status, 0);
    }
}

Launch PrivateDisplay::Measure(const std::string& program)
{
    Display* display = m_state->display;
    const Window root = DefaultRootWindow(display);
    // Nothing of an earlier program may be taken for this one.
    XSync(display, True);

    const auto start = Clock::now();
    const pid_t child = Spawn({ program }, m_state->environment, nullptr);

    std::set<Window> mapped;
    std::map<Window, Damage> damages;
    Clock::time_point painted;
    bool seen = false;
    while (!seen) {
        if (XPending(display) == 0) {
            if (!WaitReadable(ConnectionNumber(display)))
                break;
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            // Before the window can be drawn: it is not yet mapped.
            damages[event.xcreatewindow.window] = XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
            XFlush(display);
        } else if (event.type == MapNotify) {
            mapped.insert(event.xmap.window);
        } else if (event.type == m_state->damageEvent + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const auto now = Clock::now();
            // Reported once until subtracted: the next drawing is reported again.
            XDamageSubtract(display, damage.damage, None, None);
            if (mapped.contains(damage.drawable) && HasText(display, damage.drawable)) {
                painted = now;
                seen = true;
            }
        }
    }

    ::kill(child, SIGTERM);
    int status = 0;
    rusage usage {};
    (void)::wait4(child, &status, 0, &usage);
    if (!seen)
        throw JobFailure(program + " showed no window");
    Launch launch;
    launch.milliseconds = SecondsBetween(start, painted) * 1e3;
    launch.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return launch;
}

}

}  // namespace pondmark
