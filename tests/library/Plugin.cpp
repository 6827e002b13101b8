// A plugin of the two-plugin test: a window and a clsWinSock of its own that connects to the
// host's listener on loopback. Built twice (a and b) from this file, each linked to Pondmark as
// the build links it: the shared library, or a copy of the static ones inside each plugin.

#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Timer.h"
#include "platform/win32/Win32Types.h"
#include "platform/win32/Window.h"
#include "socket/clsWinSock.h"
#include "tests/library/PluginInterface.h"

#include <cstdint>
#include <memory>
#include <string>

// Opens one window and one socket component for a host program, and reports how the connection
// attempt went. The exported C functions share a single Opened record: open fills it, state reads
// the outcome that the component's events stored, and close empties it. Those events arrive as
// window messages, so the state moves on only while some loop of the thread dispatches them. Open
// comes first, because the run loop sets its safety timer on the window.
#define PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))

namespace pondmark {

namespace {

constexpr win32::UINT_PTR kSafetyTimer = 1;

class Connection final : private clsWinSockEvents {
public:
    explicit Connection(win32::HWND window)
    {
        m_socket->AddListener(this);
        m_socket->Owner(window);
    }
    // The listener is taken off before the reference is dropped, so a component still referenced
    // elsewhere cannot call back into a destroyed Connection.
    ~Connection() override
    {
        m_socket->RemoveListener(this);
        m_socket = nullptr;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Start(std::uint16_t port) { m_socket->Connect(u"127.0.0.1", port); }
    [[nodiscard]] std::int32_t State() const noexcept { return m_state; }

private:
    void Connect() override { m_state = kPluginConnected; }
    void Error(std::int16_t& number, [[maybe_unused]] std::u16string& Description, [[maybe_unused]] std::int32_t& Scode,
               [[maybe_unused]] std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
               [[maybe_unused]] std::int32_t& HelpContext, runtime::Boolean& CancelDisplay) override
    {
        // Negated to stay apart from the two constants: error 10061 is stored as -10061.
        m_state = -number;
        CancelDisplay = runtime::True;  // the host reads the number; no message box
    }

    runtime::Ref<clsWinSock> m_socket = runtime::MakeRef<clsWinSock>();
    std::int32_t m_state { kPluginConnecting };
};

struct Opened {
    win32::HWND window { 0 };
    std::unique_ptr<Connection> connection;
};

Opened& Plugin()
{
    // Internal linkage gives each plugin a record of its own, even when both are loaded with
    // RTLD_GLOBAL.
    static Opened opened;
    return opened;
}

}

PLUGIN_ENTRY std::int32_t pondmark_plugin_open(std::uint16_t port)
{
    Opened& plugin = Plugin();
    plugin.window = win32::CreateWindow();
    if (plugin.window == 0)
        return 0;
    plugin.connection = std::make_unique<Connection>(plugin.window);
    plugin.connection->Start(port);
    return plugin.window;
}

PLUGIN_ENTRY std::int32_t pondmark_plugin_is_window(std::int32_t window)
{
    return win32::IsWindow(window);
}

PLUGIN_ENTRY std::int32_t pondmark_plugin_state()
{
    const Opened& plugin = Plugin();
    return plugin.connection ? plugin.connection->State() : kPluginConnecting;
}

PLUGIN_ENTRY std::int32_t pondmark_plugin_run_loop(PluginLoopDone done, void* context, std::uint32_t milliseconds)
{
    const win32::HWND window = Plugin().window;
    (void)win32::SetTimer(window, kSafetyTimer, milliseconds, nullptr);
    // Asked once before the first GetMessage, which would otherwise block although the condition
    // already holds.
    bool finished = done(context) != 0;
    win32::MSG msg;
    // No window filter, so messages of other windows on this thread are dispatched too. WM_QUIT
    // (0) or a failure (-1) also ends the loop.
    while (!finished && win32::GetMessage(&msg, 0, 0, 0) > 0) {
        if (msg.hwnd == window && msg.message == win32::WM_TIMER && msg.wParam == kSafetyTimer)
            break;
        (void)win32::DispatchMessage(&msg);
        finished = done(context) != 0;
    }
    (void)win32::KillTimer(window, kSafetyTimer);
    return finished ? 1 : 0;
}

PLUGIN_ENTRY void pondmark_plugin_close()
{
    Opened& plugin = Plugin();
    // The connection goes before the window that it was given as owner. A repeated close finds
    // both empty and does nothing.
    plugin.connection.reset();
    if (plugin.window != 0)
        (void)win32::DestroyWindow(plugin.window);
    plugin.window = 0;
}

}  // namespace pondmark
