#pragma once

// Start-up of a window program: from its start to the first paint of its window, and its peak
// memory, on a private X server (Xvfb), watched from outside the program.
//
// How "shown" is seen without sleeping and without help from the program: the benchmark keeps
// its own connection to the X server and listens to the root window's structure events. Each
// top-level window that the program creates gets a DAMAGE object at once (long before it can
// be mapped and drawn); the first damage report of a window that has been mapped is the
// program's first paint. The program puts the address in its text box before it shows the
// window, so that first paint is the window shown with the address. Peak memory is the
// program's maximum resident set (wait4), the program being ended right after that paint.

#include <memory>
#include <string>
#include <vector>

namespace pondmark {

namespace bench::startup {

struct Launch {
    double milliseconds { 0.0 };  // start to first paint
    double peakMegabytes { 0.0 };
};

// A private X server for as long as it lives.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Starts `program`, waits for its first paint, ends it.
    [[nodiscard]] Launch Measure(const std::string& program);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}

}  // namespace pondmark
