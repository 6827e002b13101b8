// The main of every GUI test program: each process gets its own Xvfb, so that tests running in
// parallel never share a display, a clipboard or the keyboard focus (and never touch the
// desktop of whoever runs them), and one QApplication for all its tests.

#include "tests/platform/gui/GuiTestSupport.h"
#include "tests/platform/gui/XvfbServer.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

namespace pondmark {

namespace guitest {

namespace {

std::string& Display()
{
    static std::string display;
    return display;
}

class QtEnvironment final : public testing::Environment {
public:
    QtEnvironment(int& argc, char** argv) : m_argc(argc), m_argv(argv) { }

    void SetUp() override
    {
        m_server = std::make_unique<XvfbServer>();
        ASSERT_FALSE(m_server->Display().empty()) << m_server->Error();
        Display() = m_server->Display();
        ::setenv("DISPLAY", Display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
#if defined(__SANITIZE_THREAD__)
        // Qt's own event dispatcher instead of glib's, here and in the programs the tests start
        // (they inherit the environment): glib hands its wake-ups between threads through locks
        // that the thread sanitizer does not see, and no rule may drop reports by glib's name,
        // which would also drop a race of Pondmark's own that glib's loop happened to reach.
        ::setenv("QT_NO_GLIB", "1", 1);
#endif
        std::setlocale(LC_ALL, "");
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }

    void TearDown() override
    {
        m_application.reset();
        m_server.reset();
    }

private:
    int& m_argc;
    char** m_argv;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<QApplication> m_application;
};

}

const std::string& DisplayName()
{
    return Display();
}

}

// The sanitizers' suppressions for Qt and the system libraries beneath it (see the files).
// These are defaults: the options of the environment (the sanitizer preset's) still set
// every other option.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "suppressions=" PONDMARK_GUI_ASAN_SUPPRESSIONS;
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" PONDMARK_GUI_LSAN_SUPPRESSIONS;
}
#endif

#if defined(__SANITIZE_THREAD__)
// The rules that matched are listed at exit, so that a log shows what was dropped. The longer
// history lets the sanitizer restore the stack of Qt's earlier access in a race, which the rules
// need in order to see Qt's frames there.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" PONDMARK_GUI_TSAN_SUPPRESSIONS ":print_suppressions=1:history_size=7";
}
#endif

}  // namespace pondmark

using namespace pondmark;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Not started for --gtest_list_tests: environments only set up when tests run.
    testing::AddGlobalTestEnvironment(new guitest::QtEnvironment(argc, argv));
    return RUN_ALL_TESTS();
}
