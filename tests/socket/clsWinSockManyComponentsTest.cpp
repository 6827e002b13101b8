// A thousand components on one owner window, as a server holds them: each notification reaches
// the component of its socket, every stream is echoed to its own client, and components that go
// leave the others undisturbed.

#include "socket/clsWinSock.h"

#include "platform/runtime/Object.h"
#include "tests/socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

constexpr std::size_t kClients = 1000;

// One accepted connection: echoes what arrives.
class Connection final : private clsWinSockEvents {
public:
    Connection(win32::HWND window, std::int32_t mode, std::intptr_t requestID, std::atomic<std::size_t>& echoed)
        : m_echoed(echoed)
    {
        m_socket->NonBlokingMode(mode);
        m_socket->AddListener(this);
        m_socket->Owner(window);
        m_socket->Accept(requestID);
    }
    ~Connection() override
    {
        m_socket->RemoveListener(this);
        m_socket = nullptr;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] std::int32_t State() const { return m_socket->State(); }

private:
    void DataArrival([[maybe_unused]] std::int32_t bytesTotal) override
    {
        runtime::Variant data;
        std::int32_t length = 0;
        m_socket->GetData(data, runtime::VT_BYTE_ARRAY, length);
        m_socket->SendData(std::move(data));
    }
    // In thread mode on the worker.
    void SendComplete() override { ++m_echoed; Wake(); }
    void Error(std::int16_t& number, std::u16string&, std::int32_t&, std::u16string&, std::u16string&, std::int32_t&,
               runtime::Boolean&) override
    {
        ADD_FAILURE() << "a connection reported " << number;
    }

    std::atomic<std::size_t>& m_echoed;
    runtime::Ref<clsWinSock> m_socket = runtime::MakeRef<clsWinSock>();
};

class ManyComponents : public testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override
    {
        m_events.onConnectionRequest = [this](std::intptr_t requestID) {
            m_connections.push_back(std::make_unique<Connection>(m_window.Handle(), GetParam(), requestID, m_echoed));
        };
        m_listening->AddListener(&m_events);
        m_window.Own(*m_listening);
        m_listening->Bind(0, u"127.0.0.1");
        m_listening->Listen();
        ASSERT_EQ(m_listening->State(), wskListening);
    }
    void TearDown() override
    {
        m_connections.clear();
        m_listening->RemoveListener(&m_events);
    }

    // Each client sends a line of its own; every line comes back to its client alone.
    void EchoToEveryClient(const std::string& round, const std::vector<bool>& expectEcho)
    {
        const std::size_t before = m_echoed.load();
        std::size_t expected = 0;
        for (std::size_t index = 0; index < m_clients.size(); ++index) {
            if (!expectEcho[index])
                continue;
            ASSERT_TRUE(WriteAll(m_clients[index].Get(), Line(round, index)));
            ++expected;
        }
        ASSERT_TRUE(PumpUntil([&] { return m_echoed.load() == before + expected; }));
        for (std::size_t index = 0; index < m_clients.size(); ++index) {
            if (expectEcho[index]) {
                EXPECT_EQ(ReadExactly(m_clients[index].Get(), Line(round, index).size()), Line(round, index));
            }
        }
    }
    [[nodiscard]] static std::string Line(const std::string& round, std::size_t index)
    {
        return round + " from client " + std::to_string(index) + "\n";
    }

    OwnerWindow m_window;
    EventRecorder m_events;
    runtime::Ref<clsWinSock> m_listening = runtime::MakeRef<clsWinSock>();
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<Fd> m_clients;
    std::atomic<std::size_t> m_echoed { 0 };
};

TEST_P(ManyComponents, EachStreamReachesItsOwnComponentAndThoseThatGoLeaveTheRest)
{
    const auto port = static_cast<std::uint16_t>(m_listening->BoundPort());
    for (std::size_t index = 0; index < kClients; ++index) {
        m_clients.push_back(ConnectPeer(port));
        ASSERT_TRUE(m_clients.back().Valid()) << "client " << index;
        // The listener takes what waits while the clients keep coming.
        (void)PumpPending();
    }
    ASSERT_TRUE(PumpUntil([&] { return m_connections.size() == kClients; }));
    for (const auto& connection : m_connections)
        ASSERT_EQ(connection->State(), wskConnected);

    const std::vector<bool> everyone(kClients, true);
    EchoToEveryClient("first", everyone);

    // Every other connection goes: its client sees the close, and the rest go on.
    std::vector<bool> kept(kClients);
    for (std::size_t index = 0; index < kClients; ++index) {
        kept[index] = index % 2 == 1;
        if (!kept[index])
            m_connections[index].reset();
    }
    for (std::size_t index = 0; index < kClients; ++index) {
        if (!kept[index]) {
            EXPECT_TRUE(WaitForClose(m_clients[index].Get())) << "client " << index;
        }
    }
    EchoToEveryClient("second", kept);
}

INSTANTIATE_TEST_SUITE_P(Modes, ManyComponents, testing::Values(kThreadMode, kTimerMode), ModeName);

}

}  // namespace pondmark
