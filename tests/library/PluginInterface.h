#pragma once

// What the two plugins of the two-plugin test give the program that loads them: plain C
// functions, found with dlsym, so that the host links no Pondmark of its own. Window handles
// are the plugins' win32::HWND values.

#include <cstdint>

namespace pondmark {

extern "C" {

// Called by a plugin's message loop after every message it dispatches: non-zero ends the loop.
using PluginLoopDone = int (*)(void* context);

// Opens the plugin's window on the calling thread and starts its component's connection to
// 127.0.0.1:port; the window's handle, 0 when the window could not be made.
using PluginOpen = std::int32_t (*)(std::uint16_t port);
// Whether `window` is a window, as the plugin's Pondmark sees it.
using PluginIsWindow = std::int32_t (*)(std::int32_t window);
// kPluginConnecting, kPluginConnected, or minus the number of the component's Error event.
using PluginState = std::int32_t (*)();
// Runs the message loop of the calling thread, through the plugin's Pondmark, until `done`
// says so (1) or the safety timeout passes first (0).
using PluginRunLoop = std::int32_t (*)(PluginLoopDone done, void* context, std::uint32_t milliseconds);
// Releases the component and destroys the window.
using PluginClose = void (*)();

}

inline constexpr std::int32_t kPluginConnecting = 0;
inline constexpr std::int32_t kPluginConnected = 1;

}  // namespace pondmark
