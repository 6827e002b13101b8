#pragma once

// A private X server for one test process: Xvfb on a display number that it picks itself
// (-displayfd), so that tests running side by side never share a display or a clipboard.
// 1280 x 1024 at 96 dpi, so a pixel is 15 twips.

#include <string>
#include <sys/types.h>

namespace pondmark {

namespace guitest {

class XvfbServer {
public:
    // Starts the server and waits until it accepts connections. On failure Display() is empty
    // and Error() says why.
    XvfbServer();
    // Stops the server and reaps it.
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    [[nodiscard]] const std::string& Display() const noexcept { return m_display; }
    [[nodiscard]] const std::string& Error() const noexcept { return m_error; }

    static constexpr int ScreenWidth = 1280;
    static constexpr int ScreenHeight = 1024;

private:
    pid_t m_pid { -1 };
    std::string m_display;
    std::string m_error;
};

}

}  // namespace pondmark
