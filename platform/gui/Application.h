#pragma once

// The program's GUI run time: what the run time did before the start-up form was loaded, and
// its event loop. While an Application lives, the GUI thread's win32 message queue is run from
// the event loop (socket notifications, timers and window messages of the layer arrive there),
// and the error report's message box is the system's own (runtime::MsgBox). One per program,
// made on the main thread, which is the GUI thread from then on.

#include "platform/Export.h"

#include <memory>
#include <string_view>

namespace pondmark {

namespace gui {

class Form;

class PONDMARK_EXPORT Application {
public:
    // Opens the window system. `programName` starts the one line that a program without a
    // display writes before it ends with status 1 ("pondmark: cannot open the window: ...");
    // it is also the name under which a desktop matches the program's windows to its menu entry.
    // The toolkit takes its own options out of argc and argv.
    Application(int& argc, char** argv, std::string_view programName);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Shows `startup` (loading it first) and runs the event loop until its window has closed;
    // returns the program's exit status (1 when an untrapped error ended it).
    [[nodiscard]] int Run(Form& startup);

private:
    struct Native;  // the adapter's
    std::unique_ptr<Native> m_native;
};

}

}  // namespace pondmark
