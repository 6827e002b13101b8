#pragma once

// The program itself, as the program tests start it: its path, and the environment it gets.

#include <QProcessEnvironment>

namespace pondmark {

namespace mainwindowtest {

// This process's environment, with the sanitizer settings of the GUI tests added (the program
// is built with the same sanitizer as the test).
[[nodiscard]] QProcessEnvironment ProgramEnvironment();

}

}  // namespace pondmark
