/*
 * Writes a window's allowed functions and title bar parts as one property on its X11 window.
 * TellWindowManager first rules out other platforms, widgets with no native window and a missing
 * connection, then gets the property's atom, has Hints build the five words and replaces the whole
 * property. It ends by waiting for a server reply.
 */
#include "platform/gui/qt/MotifHints_p.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace pondmark {

namespace gui {

namespace {

// The layout of _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr std::uint32_t HintsFunctions = 1U << 0;
constexpr std::uint32_t HintsDecorations = 1U << 1;
// Bit 0 has no name here or among the decorations: in Motif it means "all", and the other bits set
// then take away.
constexpr std::uint32_t FunctionResize = 1U << 1;
constexpr std::uint32_t FunctionMove = 1U << 2;
constexpr std::uint32_t FunctionMinimize = 1U << 3;
constexpr std::uint32_t FunctionMaximize = 1U << 4;
constexpr std::uint32_t FunctionClose = 1U << 5;
constexpr std::uint32_t DecorationBorder = 1U << 1;
constexpr std::uint32_t DecorationResizeHandles = 1U << 2;
constexpr std::uint32_t DecorationTitle = 1U << 3;
constexpr std::uint32_t DecorationMenu = 1U << 4;
constexpr std::uint32_t DecorationMinimize = 1U << 5;
constexpr std::uint32_t DecorationMaximize = 1U << 6;

// xcb allocates replies with malloc, so they go back through free, not delete.
struct FreeDeleter {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
template <typename Reply>
using Owned = std::unique_ptr<Reply, FreeDeleter>;

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name)
{
    // The 0 lets the server create the atom if it does not exist yet.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    const Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

// With only resize off, the result is { 3, 60, 122, 0, 0 }: 4 + 32 + 8 + 16 and 2 + 8 + 16 + 32 +
// 64.
std::array<std::uint32_t, 5> Hints(const WindowFunctions& functions)
{
    // A form always has its title, its window menu and its close button (the forms of this run
    // time have no other kind).
    std::uint32_t allowed = FunctionMove | FunctionClose;
    std::uint32_t decorations = DecorationBorder | DecorationTitle | DecorationMenu;
    if (functions.resize) {
        allowed |= FunctionResize;
        decorations |= DecorationResizeHandles;
    }
    if (functions.minimize) {
        allowed |= FunctionMinimize;
        decorations |= DecorationMinimize;
    }
    if (functions.maximize) {
        allowed |= FunctionMaximize;
        decorations |= DecorationMaximize;
    }
    return { HintsFunctions | HintsDecorations, allowed, decorations, 0, 0 };
}

}

void TellWindowManager(QWidget& window, const WindowFunctions& functions)
{
    // The created check comes before winId(), which would otherwise create the native window
    // itself.
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || !window.testAttribute(Qt::WA_WState_Created))
        return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* const connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_atom_t hints = Atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    const auto values = Hints(functions);
    // The atom is both the property's name and its type; the length counts 32-bit items, not
    // bytes.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), hints, hints, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    // A round trip: the server has the hints before anything that follows asks the window
    // manager about this window, from this connection or another.
    const Owned<xcb_get_input_focus_reply_t> synced(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}

}  // namespace pondmark
