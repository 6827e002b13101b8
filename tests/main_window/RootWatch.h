#pragma once

// A connection of a test's own to an X server, watching what happens to the root window's
// children (created, reparented into a frame, mapped, moved) and to the root's properties (the
// window manager's _NET_ACTIVE_WINDOW, say), and reading the properties that window managers
// and clients set. Waits are on the connection's descriptor, with a deadline.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pondmark {

namespace mainwindowtest {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
struct XcbFree {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
template <typename T>
using XcbOwned = std::unique_ptr<T, XcbFree>;
using XcbEvent = XcbOwned<xcb_generic_event_t>;

class RootWatch {
public:
    // `display` as DISPLAY spells it; empty: this process's DISPLAY.
    explicit RootWatch(const std::string& display = {});

    [[nodiscard]] bool Ok() const noexcept { return m_ok; }
    [[nodiscard]] xcb_connection_t* Get() const noexcept { return m_connection.get(); }
    [[nodiscard]] xcb_window_t Root() const noexcept { return m_root; }

    // Every event that the server sent before this call, without waiting for more.
    std::vector<XcbEvent> Pending();
    // Hands each event to `consume` until it returns true (true), or until the deadline (false).
    bool ConsumeUntil(const std::function<bool(const xcb_generic_event_t&)>& consume, std::chrono::milliseconds timeout);

    [[nodiscard]] xcb_atom_t Atom(std::string_view name) const;
    [[nodiscard]] std::vector<std::uint32_t> Property32(xcb_window_t window, std::string_view name, xcb_atom_t type) const;
    [[nodiscard]] std::vector<std::string> AtomNames(const std::vector<std::uint32_t>& atoms) const;
    // Property changes of `window` reach this connection from now on.
    void WatchProperties(xcb_window_t window) const;
    // Asks the window manager to add `state` (_NET_WM_STATE_FULLSCREEN, say) to `window`'s, as a
    // pager or a key binding does.
    void AskForState(xcb_window_t window, std::string_view state) const;
    // Sets a text property of the root window (RESOURCE_MANAGER, say).
    void SetRootText(xcb_atom_t property, std::string_view text) const;

    [[nodiscard]] bool HasWindowManager() const;

private:
    std::unique_ptr<xcb_connection_t, XcbDisconnect> m_connection;
    xcb_window_t m_root { XCB_WINDOW_NONE };
    bool m_ok { false };
};

}

}  // namespace pondmark
