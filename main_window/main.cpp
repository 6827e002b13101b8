// Pondmark: shows this computer's IPv4 address and copies it to the clipboard.

#include "main_window/CommandLine.h"
#include "main_window/frmMain.h"

#include "platform/gui/Application.h"

#include <clocale>
#include <cstddef>
#include <cstdio>

namespace pondmark {


}  // namespace pondmark

using namespace pondmark;

int main(int argc, char* argv[])
{
    // Before the window system: help and the version need no display.
    const CommandLineOutcome commandLine = ReadCommandLine({ argv, static_cast<std::size_t>(argc) });
    if (!commandLine.openWindow) {
        std::fputs(commandLine.output.c_str(), stdout);
        return 0;
    }

    // The system's ANSI code page is the locale's narrow encoding.
    std::setlocale(LC_ALL, "");
    // The toolkit takes its own options out of argv; whatever is left is ignored. Without a
    // display the program ends here, with one line that says why.
    gui::Application application(argc, argv, "pondmark");
    frmMain form;
    return application.Run(form);
}
