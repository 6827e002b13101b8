// Faults from the network: each reported as the component reports it (one Error event with the
// right number and text, in the state given), and survived: the component connects and carries
// data again afterwards.

#include "platform/runtime/AnsiText.h"
#include "platform/win32/Window.h"
#include "platform/winsock/LookupTestHooks_p.h"
#include "socket/clsWinSock.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/HeldResolver.h"
#include "tests/support/HeldStartup.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace pondmark {

using namespace reliability;

namespace {

class FaultTest : public testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override
    {
        m_component->NonBlokingMode(GetParam());
        m_log.component = m_component.get();
        m_component->AddListener(&m_log);
        m_window.Own(*m_component);
    }
    void TearDown() override
    {
        m_component->RemoveListener(&m_log);
    }

    // Connects to the peer listener; the peer's end.
    Fd ConnectToPeer()
    {
        const auto connects = m_log.Count("Connect");
        m_component->Connect(u"127.0.0.1", m_peerListener.Port());
        Fd peer = m_peerListener.Accept();
        EXPECT_TRUE(PumpUntil([&] { return m_log.Count("Connect") > connects; }));
        return peer;
    }

    // The component still works: a fresh connection carries bytes both ways.
    void ExpectItStillWorks()
    {
        m_component->DisConnect();
        Fd peer = ConnectToPeer();
        ASSERT_TRUE(peer.Valid());
        ASSERT_EQ(m_component->State(), wskConnected);
        ASSERT_TRUE(WriteAll(peer.Get(), "ping"));
        ASSERT_TRUE(PumpUntil([&] { return m_component->BytesReceived() == 4; }));
        m_component->SendData(runtime::Variant::FromText(u"pong"));
        std::string echoed;
        ASSERT_TRUE(PumpUntil([&] {
            echoed += ReadAvailable(peer.Get());
            return echoed.size() >= 4;
        }));
        EXPECT_EQ(echoed, "pong");
    }

    static std::string ReadAvailable(int fd)
    {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0)
                return bytes;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }

    void ExpectOneError(std::int16_t number, const char16_t* text)
    {
        const auto errors = m_log.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].number, number);
        EXPECT_EQ(errors[0].description, text);
        // Also when the failure is reported on the pump's worker while the window's thread
        // handles the peer's close of the same connection.
        EXPECT_EQ(errors[0].stateDuringEvent, wskError);
    }

    OwnerWindow m_window;
    PeerListener m_peerListener;
    runtime::Ref<clsWinSock> m_component = runtime::MakeRef<clsWinSock>();
    EventRecorder m_log;
};

TEST_P(FaultTest, RefusedConnectionIsOneErrorAndNoSocket)
{
    std::uint16_t closedPort = 0;
    const Fd reserved = ReserveClosedPort(closedPort);
    m_component->Connect(u"127.0.0.1", closedPort);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("Error") > 0; }));
    PumpPending();
    ExpectOneError(10061, u"接続が強制的に拒絶されました。");
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(m_component->SocketHandle(), winsock::INVALID_SOCKET);
    EXPECT_EQ(m_log.Count("Connect"), 0u);
    ExpectItStillWorks();
}

TEST_P(FaultTest, UnknownHostIsOneErrorAndNoSocket)
{
    m_component->Connect(u"no-such-host.invalid", m_peerListener.Port());
    EXPECT_EQ(m_component->State(), wskResolvingHost);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("Error") > 0; }));
    PumpPending();
    ExpectOneError(11001, u"正式応答。ホストが見つかりません。");
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(m_component->SocketHandle(), winsock::INVALID_SOCKET);
    ExpectItStillWorks();
}

TEST_P(FaultTest, PeerResetWhileSendingToItIsOneConnectionResetError)
{
    Fd peer = ConnectToPeer();
    ASSERT_TRUE(peer.Valid());
    // Far more than the socket buffers hold, so that the pump is still sending at the reset.
    const std::string block = Pattern(32 << 20, 7);
    m_component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(block.begin(), block.end())));
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("SendProgress") > 0; }));
    ASSERT_TRUE(ReadExactly(peer.Get(), 1000) == block.substr(0, 1000));
    ResetClose(peer);

    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("SendComplete") == 1; }));
    PumpPending();
    ExpectOneError(10054, u"接続がリモート側のマシンからリセットされました。");
    // The send failure leaves wskError; the peer's close, if it was seen meanwhile, wskClosed.
    EXPECT_TRUE(m_component->State() == wskError || m_component->State() == wskClosed) << m_component->State();
    ExpectItStillWorks();
}

TEST_P(FaultTest, PeerResetWhileSendingToUsEndsInOneDisConnect)
{
    Fd peer = ConnectToPeer();
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(WriteAll(peer.Get(), Pattern(300000, 3)));
    ASSERT_TRUE(PumpUntil([&] { return m_component->BytesReceived() > 0; }));
    ResetClose(peer);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("DisConnect") == 1; }));
    PumpPending();
    // A reset is a close whose error the component does not examine: no Error event.
    EXPECT_EQ(m_log.Count("Error"), 0u);
    EXPECT_EQ(m_log.Count("DisConnect"), 1u);
    EXPECT_EQ(m_component->State(), wskClosed);
    ExpectItStillWorks();
}

TEST_P(FaultTest, PeerClosingWithDataInFlightDeliversEveryByteBeforeDisConnect)
{
    Fd peer = ConnectToPeer();
    ASSERT_TRUE(peer.Valid());
    // Several reads' worth, all of it sent before the close.
    const std::string bytes = Pattern(1 << 20, 11);
    std::int32_t heldAtDisConnect = -1;
    m_log.onDisConnect = [&] { heldAtDisConnect = m_component->BytesReceived(); };
    ASSERT_TRUE(WriteAll(peer.Get(), bytes));
    peer.Reset();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("DisConnect") == 1; }));
    PumpPending();
    EXPECT_EQ(heldAtDisConnect, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(m_log.Count("Error"), 0u);
    EXPECT_EQ(m_component->State(), wskClosed);
    // Still taken after the close, as long as the socket is not closed.
    runtime::Variant data;
    std::int32_t all = 0;
    m_component->GetData(data, runtime::VT_BYTE_ARRAY, all);
    ASSERT_NE(data.Bytes(), nullptr);
    EXPECT_TRUE(std::string(data.Bytes()->begin(), data.Bytes()->end()) == bytes);
    ExpectItStillWorks();
}

TEST_P(FaultTest, PeerClosingWithoutReadingWhatWeSentIsOneError)
{
    Fd peer = ConnectToPeer();
    ASSERT_TRUE(peer.Valid());
    const std::string block = Pattern(32 << 20, 5);
    m_component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(block.begin(), block.end())));
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("SendProgress") > 0; }));
    ASSERT_TRUE(ReadExactly(peer.Get(), 4096) == block.substr(0, 4096));
    // Closing with unread data in its buffer makes the peer's system reset the connection.
    peer.Reset();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("SendComplete") == 1; }));
    PumpPending();
    ExpectOneError(10054, u"接続がリモート側のマシンからリセットされました。");
    ExpectItStillWorks();
}

INSTANTIATE_TEST_SUITE_P(BothPumps, FaultTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<std::int32_t>& row) {
                             return row.param == 0 ? std::string("ThreadMode") : std::string("TimerMode");
                         });

// The host lookup's buffer belongs to the component; releasing the component with a lookup
// under way must leave nothing that writes into it or delivers its completion.
TEST(LookupCancelledByRelease, NothingArrivesAndNothingIsWrittenAfterTheRelease)
{
    OwnerWindow window;
    EventRecorder log;
    const int rounds = SanitizerBuild() ? 100 : 400;
    for (int round = 0; round < rounds; ++round) {
        auto component = runtime::MakeRef<clsWinSock>();
        component->AddListener(&log);
        window.Own(*component);
        // Answered on the lookup worker at once: its completion races with the release.
        component->Connect(round % 2 == 0 ? u"gone.invalid" : u"here.localhost", 9);
        if (round % 3 == 0)
            PumpPending();
        component->RemoveListener(&log);
        component = nullptr;
    }
    PumpPending();
    // Only lookups that completed before their release may have reported.
    for (const auto& entry : log.Log())
        EXPECT_TRUE(entry == "Error 11001" || entry == "Error 10061" || entry == "Connect") << entry;
}

// The lookup completions that reached the window's own procedure, beneath the router, by
// handle: a component that is gone no longer claims them.
struct LookupCompletions {
    std::mutex mutex;
    std::map<win32::WPARAM, int> byHandle;
};

LookupCompletions& TheLookupCompletions()
{
    static LookupCompletions completions;
    return completions;
}

win32::LRESULT CountLookupCompletions(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                      win32::LPARAM lParam)
{
    if (message == WSKMSG_HOSTBYNAME) {
        auto& completions = TheLookupCompletions();
        const std::lock_guard lock(completions.mutex);
        ++completions.byHandle[wParam];
    }
    return win32::DefWindowProc(window, message, wParam, lParam);
}

class RawWindow {
public:
    explicit RawWindow(win32::WNDPROC procedure) : m_window(win32::CreateWindow(procedure)) { }
    ~RawWindow() { (void)win32::DestroyWindow(m_window); }
    RawWindow(const RawWindow&) = delete;
    RawWindow& operator=(const RawWindow&) = delete;
    [[nodiscard]] win32::HWND Handle() const noexcept { return m_window; }

private:
    win32::HWND m_window;
};

TEST(LookupCancelledByRelease, AReleaseCancelsItsLookupStillResolving)
{
    const HeldStartup startup;
    ASSERT_TRUE(startup.Started());
    const RawWindow window(CountLookupCompletions);
    ASSERT_NE(window.Handle(), 0);
    {
        HeldResolver resolver;
        constexpr std::size_t kRounds = 8;
        for (std::size_t round = 0; round < kRounds; ++round) {
            auto component = runtime::MakeRef<clsWinSock>();
            component->Owner(window.Handle());
            // One name found, one not: either answer would be delivered.
            component->Connect(round % 2 == 0 ? u"gone.invalid" : u"here.localhost", 9);
            ASSERT_TRUE(resolver.WaitUntilAsked(round + 1, kSafetyTimeout));
            EXPECT_EQ(component->State(), wskResolvingHost);
            component = nullptr;
        }
        resolver.Release();
        winsock::detail::WaitForLookupWorkers();
    }
    // Whatever a worker handed over is posted, and dispatched, while the queue is looked at.
    PumpPending();
    auto& completions = TheLookupCompletions();
    const std::lock_guard lock(completions.mutex);
    for (const auto& [handle, count] : completions.byHandle)
        ADD_FAILURE() << "lookup " << handle << " completed " << count << " time(s) after its component was released";
    EXPECT_EQ(winsock::detail::LookupsKept(), 0u);
}

}

}  // namespace pondmark
