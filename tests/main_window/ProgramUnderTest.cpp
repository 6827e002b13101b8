#include "tests/main_window/ProgramUnderTest.h"

#include <QString>

namespace pondmark {

namespace mainwindowtest {

// The same rules for Qt and the system libraries and the same thread sanitizer settings as the
// GUI tests have (GuiTestMain.cpp), added to the environment's options.
QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto add = [&environment](const QString& variable, const QString& more) {
        const QString options = environment.value(variable);
        environment.insert(variable, (options.isEmpty() ? QString() : options + QStringLiteral(":")) + more);
    };
    const auto suppressions = [](const char* file) { return QStringLiteral("suppressions=") + QString::fromUtf8(file); };
    add(QStringLiteral("ASAN_OPTIONS"), suppressions(PONDMARK_GUI_ASAN_SUPPRESSIONS));
    add(QStringLiteral("LSAN_OPTIONS"), suppressions(PONDMARK_GUI_LSAN_SUPPRESSIONS));
    add(QStringLiteral("TSAN_OPTIONS"),
        suppressions(PONDMARK_GUI_TSAN_SUPPRESSIONS) + QStringLiteral(":print_suppressions=1:history_size=7"));
    return environment;
}

}

}  // namespace pondmark
