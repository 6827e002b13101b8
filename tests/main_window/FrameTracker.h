#pragma once

// What a window manager does with one top-level window, told by the events of a RootWatch: the
// frame it puts the window in, where that frame was when first mapped and every place it was
// given afterwards, and whether the manager has made the window the active one.

#include "tests/main_window/RootWatch.h"

#include <QRect>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pondmark {

namespace mainwindowtest {

class FrameTracker {
public:
    // The window to follow: `client`, or the first one whose WM_CLASS instance is `instance`.
    FrameTracker(const RootWatch& watch, xcb_window_t client);
    FrameTracker(const RootWatch& watch, std::string instance);

    // Takes one event in; true once the frame has been mapped and the window is active.
    bool Consume(const xcb_generic_event_t& event);

    [[nodiscard]] xcb_window_t Client() const noexcept { return m_client; }
    [[nodiscard]] xcb_window_t Frame() const noexcept { return m_frame; }
    [[nodiscard]] const std::optional<QRect>& WhenMapped() const noexcept { return m_whenMapped; }
    [[nodiscard]] const std::vector<QRect>& Later() const noexcept { return m_later; }
    [[nodiscard]] bool Active() const noexcept { return m_active; }

private:
    [[nodiscard]] bool IsTheClient(xcb_window_t window) const;
    // The child of the root that holds `window`.
    [[nodiscard]] xcb_window_t TopLevelOf(xcb_window_t window) const;

    const RootWatch& m_watch;
    xcb_window_t m_client { XCB_WINDOW_NONE };
    std::string m_instance;
    xcb_window_t m_frame { XCB_WINDOW_NONE };
    std::map<xcb_window_t, QRect> m_places;  // the root's children, as the events tell their geometry
    std::optional<QRect> m_whenMapped;
    std::vector<QRect> m_later;
    bool m_active { false };
};

}

}  // namespace pondmark
