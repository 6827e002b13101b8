// Two plugins in one process, each built on Pondmark and loaded with dlopen, as a program loads
// its plugins; the host itself links no Pondmark. Each plugin opens a window and a clsWinSock
// that connects to the host's listener on loopback.
//
// Linked to the shared library, the plugins share one set of the platform layer's tables: a
// window of one is a window to the other, their handles never collide, and one message loop
// (run through either plugin) carries the notifications of both, so that both connect.
// Linked to the static libraries, each plugin holds a sealed copy of its own (platform/Export.h):
// the other copy neither sees its windows nor takes the place of its functions, whether the
// plugins are loaded with RTLD_LOCAL or RTLD_GLOBAL; each connects through a loop of its copy,
// and a loop of one copy carries nothing of the other's.

#include "tests/library/PluginInterface.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace pondmark {

namespace {

constexpr std::uint32_t kSafetyTimeoutMilliseconds = 10'000;

// A listener on 127.0.0.1, on a port of the system's choosing.
class LoopbackListener {
public:
    LoopbackListener()
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    [[nodiscard]] std::uint16_t Port() const noexcept { return m_port; }

    // Takes a connection that the kernel has completed, waiting for one up to the safety
    // timeout; false when none came.
    [[nodiscard]] bool AcceptOne() const
    {
        pollfd ready { m_fd, POLLIN, 0 };
        if (::poll(&ready, 1, static_cast<int>(kSafetyTimeoutMilliseconds)) != 1)
            return false;
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return false;
        ::close(connection);
        return true;
    }

private:
    int m_fd;
    std::uint16_t m_port { 0 };
};

// One loaded plugin and its entry points. It stays loaded until the process ends: the
// library it links keeps threads of its own, which an unload would pull the code from under.
struct Plugin {
    PluginOpen open { nullptr };
    PluginIsWindow isWindow { nullptr };
    PluginState state { nullptr };
    PluginRunLoop runLoop { nullptr };
    PluginClose close { nullptr };

    [[nodiscard]] static Plugin Load(const char* path, int mode)
    {
        Plugin plugin;
        void* const handle = ::dlopen(path, RTLD_NOW | mode);
        if (handle == nullptr) {
            ADD_FAILURE() << "dlopen " << path << ": " << ::dlerror();
            return plugin;
        }
        plugin.open = Find<PluginOpen>(handle, "pondmark_plugin_open");
        plugin.isWindow = Find<PluginIsWindow>(handle, "pondmark_plugin_is_window");
        plugin.state = Find<PluginState>(handle, "pondmark_plugin_state");
        plugin.runLoop = Find<PluginRunLoop>(handle, "pondmark_plugin_run_loop");
        plugin.close = Find<PluginClose>(handle, "pondmark_plugin_close");
        return plugin;
    }

    [[nodiscard]] bool Loaded() const noexcept { return open && isWindow && state && runLoop && close; }

private:
    template<typename Function>
    static Function Find(void* handle, const char* name)
    {
        auto* const found = reinterpret_cast<Function>(::dlsym(handle, name));
        if (found == nullptr)
            ADD_FAILURE() << "no " << name << " in the plugin";
        return found;
    }
};

struct LoadRow {
    const char* name;
    int mode;
};

// By name, so that ctest's test names stay the same from build to build.
void PrintTo(const LoadRow& row, std::ostream* out)
{
    *out << row.name;
}

constexpr std::array kLoadRows {
    LoadRow { "Local", RTLD_LOCAL },
    LoadRow { "Global", RTLD_GLOBAL },
};

class TwoPlugins : public testing::TestWithParam<LoadRow> {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_listener.Port(), 0);
        // A plugin that an earlier case of this process loaded keeps the bindings of that load,
        // so each case needs a process of its own, as ctest runs them.
        if (void* const loaded = ::dlopen(PONDMARK_PLUGIN_A, RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(loaded);
            GTEST_SKIP() << "the plugins were loaded by an earlier case of this process (run one case a process)";
        }
        m_a = Plugin::Load(PONDMARK_PLUGIN_A, GetParam().mode);
        m_b = Plugin::Load(PONDMARK_PLUGIN_B, GetParam().mode);
        ASSERT_TRUE(m_a.Loaded() && m_b.Loaded());
    }
    void TearDown() override
    {
        if (m_a.Loaded())
            m_a.close();
        if (m_b.Loaded())
            m_b.close();
    }

    static int Connected(void* plugin) { return static_cast<Plugin*>(plugin)->state() != kPluginConnecting; }
    static int BothConnected(void* plugins)
    {
        auto* const pair = static_cast<std::array<Plugin*, 2>*>(plugins);
        return Connected((*pair)[0]) && Connected((*pair)[1]);
    }

    LoopbackListener m_listener;
    Plugin m_a;
    Plugin m_b;
};

#if PONDMARK_PLUGINS_SHARE_ONE_LIBRARY

TEST_P(TwoPlugins, ShareOneSetOfTablesAndBothConnectThroughOneLoop)
{
    const std::int32_t windowA = m_a.open(m_listener.Port());
    ASSERT_NE(windowA, 0);
    EXPECT_TRUE(m_b.isWindow(windowA)) << "plugin b does not see plugin a's window: two sets of tables";
    const std::int32_t windowB = m_b.open(m_listener.Port());
    ASSERT_NE(windowB, 0);
    EXPECT_NE(windowA, windowB) << "the plugins' windows have one handle";
    EXPECT_TRUE(m_a.isWindow(windowB));

    // One loop, plugin a's: it dispatches plugin b's notifications too.
    std::array<Plugin*, 2> both { &m_a, &m_b };
    EXPECT_EQ(m_a.runLoop(BothConnected, &both, kSafetyTimeoutMilliseconds), 1)
        << "plugin a " << m_a.state() << ", plugin b " << m_b.state() << " after the safety timeout";
    EXPECT_EQ(m_a.state(), kPluginConnected) << "plugin a's Error event";
    EXPECT_EQ(m_b.state(), kPluginConnected) << "plugin b's Error event";
    EXPECT_TRUE(m_listener.AcceptOne());
    EXPECT_TRUE(m_listener.AcceptOne());
}

#else

TEST_P(TwoPlugins, EachKeepsASealedCopyAndConnectsThroughALoopOfItsOwn)
{
    const std::int32_t windowA = m_a.open(m_listener.Port());
    ASSERT_NE(windowA, 0);
    EXPECT_FALSE(m_b.isWindow(windowA)) << "plugin b's copy sees plugin a's window: the copies are not sealed";
    ASSERT_NE(m_b.open(m_listener.Port()), 0);

    EXPECT_EQ(m_a.runLoop(Connected, &m_a, kSafetyTimeoutMilliseconds), 1) << "plugin a " << m_a.state();
    EXPECT_EQ(m_a.state(), kPluginConnected) << "plugin a's Error event";
    EXPECT_EQ(m_b.state(), kPluginConnecting) << "plugin a's loop carried plugin b's notifications";
    EXPECT_EQ(m_b.runLoop(Connected, &m_b, kSafetyTimeoutMilliseconds), 1) << "plugin b " << m_b.state();
    EXPECT_EQ(m_b.state(), kPluginConnected) << "plugin b's Error event";
    EXPECT_TRUE(m_listener.AcceptOne());
    EXPECT_TRUE(m_listener.AcceptOne());
}

#endif

INSTANTIATE_TEST_SUITE_P(Loaded, TwoPlugins, testing::ValuesIn(kLoadRows),
                         [](const testing::TestParamInfo<LoadRow>& row) { return std::string(row.param.name); });

}

}  // namespace pondmark
