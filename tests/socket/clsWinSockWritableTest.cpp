// FD_WRITE is asked for where something acts on it. Timer mode goes on with a run that found the
// socket full when FD_WRITE says there is room; thread mode's worker waits for room itself, so a
// connection of thread mode, made or adopted from a listener, is never sent FD_WRITE (each would
// cost a watch of the socket, a post and a dispatch on the window's thread, after every full
// socket and once for every new connection). Either way the peer, reading late, receives a block
// far larger than the socket holds whole and in order.

#include "socket/clsWinSock.h"

#include "message_router/MessageSubscriber.h"
#include "message_router/clsMessage.h"
#include "platform/runtime/Object.h"
#include "tests/socket/SocketTestSupport.h"
#include "tests/support/UnexpectedErrorGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// More than loopback's socket buffers hold: a peer that does not read fills them.
constexpr std::size_t kLargeBlock = 24u << 20;

// Sees every WSKMSG_SELECT of its window, after the components, and counts FD_WRITE by socket.
class WritableWatch final : public runtime::Object, public MessageSubscriber {
public:
    std::int32_t CallBackWindow([[maybe_unused]] win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam,
                                win32::LPARAM& lParam, [[maybe_unused]] runtime::Boolean& booReturn) override
    {
        if (uMsg == WSKMSG_SELECT && clsMessage::LOWORD(lParam) == winsock::FD_WRITE) {
            const std::lock_guard lock(m_mutex);
            m_writable.push_back(wParam);
        }
        return 0;
    }
    [[nodiscard]] std::span<const win32::UINT> MessagesActedOn() const noexcept override { return kSelect; }

    [[nodiscard]] std::size_t WritableFor(winsock::SOCKET socket) const
    {
        const std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (const win32::WPARAM wParam : m_writable)
            count += wParam == static_cast<win32::WPARAM>(socket) ? 1 : 0;
        return count;
    }

private:
    ~WritableWatch() override = default;
    static constexpr std::array<win32::UINT, 1> kSelect { WSKMSG_SELECT };
    mutable std::mutex m_mutex;
    std::vector<win32::WPARAM> m_writable;
};

enum class Made { ByConnect, ByAccept };

struct WritableRow {
    std::int32_t mode;
    Made made;
};

std::string Name(const WritableRow& row)
{
    return std::string(row.mode == kThreadMode ? "ThreadMode" : "TimerMode") +
           (row.made == Made::ByConnect ? "_Connected" : "_Adopted");
}

std::string RowName(const testing::TestParamInfo<WritableRow>& info)
{
    return Name(info.param);
}

void PrintTo(const WritableRow& row, std::ostream* out)
{
    *out << Name(row);
}

class WritableTest : public testing::TestWithParam<WritableRow> {
protected:
    void SetUp() override
    {
        recorder.component = sender.get();
        sender->AddListener(&recorder);
        sender->AddListener(&errorGuard);
        sender->NonBlokingMode(GetParam().mode);
        window.Route(sender);
        // The watch comes after the components on the router, and sees what they saw.
        ASSERT_EQ(clsMessage::MessageClass(window.Handle())->AddMessage(watch.get(), window.Handle(), runtime::True),
                  runtime::True);
        if (GetParam().made == Made::ByConnect)
            Connect();
        else
            Adopt();
    }
    void TearDown() override
    {
        if (clsMessage* router = clsMessage::MessageClass(window.Handle()))
            (void)router->DeleteMessage(watch.get(), window.Handle());
        sender->RemoveListener(&recorder);
        sender->RemoveListener(&errorGuard);
        window.Unroute(sender);
        if (listening)
            window.Unroute(listening);
    }

    void Connect()
    {
        sender->Connect(u"127.0.0.1", peers.Port());
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 1; }));
        peer = peers.Accept();
        ASSERT_TRUE(peer.Valid());
    }
    // A listening component of the same mode offers a connection, which the sender adopts.
    void Adopt()
    {
        listening = runtime::MakeRef<clsWinSock>();
        listening->NonBlokingMode(GetParam().mode);
        window.Route(listening);
        EventRecorder offers;
        offers.onConnectionRequest = [&](std::intptr_t requestID) { sender->Accept(requestID); };
        listening->AddListener(&offers);
        listening->Bind(0, u"127.0.0.1");
        listening->Listen();
        peer = ConnectPeer(static_cast<std::uint16_t>(listening->BoundPort()));
        ASSERT_TRUE(peer.Valid());
        ASSERT_TRUE(PumpUntil([&] { return sender->State() == wskConnected; }));
        listening->RemoveListener(&offers);
    }

    OwnerWindow window;
    PeerListener peers;
    runtime::Ref<clsWinSock> sender = runtime::MakeRef<clsWinSock>();
    runtime::Ref<clsWinSock> listening;
    runtime::Ref<WritableWatch> watch = runtime::MakeRef<WritableWatch>();
    EventRecorder recorder;
    UnexpectedErrorGuard errorGuard;
    Fd peer;
};

TEST_P(WritableTest, IsAskedForOnlyWhereARunWaitsForIt)
{
    const winsock::SOCKET socket = sender->SocketHandle();
    const std::string data = Pattern(kLargeBlock, 8);
    sender->SendData(BytesOf(data));
    // The peer reads nothing until the run has told of its first bytes: the socket fills, and
    // the run waits for room (on FD_WRITE, or on the worker).
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendProgress") >= 1; }));
    std::string received;
    std::thread reader([&] { received = ReadExactly(peer.Get(), data.size()); });
    const bool completed = PumpUntil([&] { return recorder.Count("SendComplete") >= 1; });
    reader.join();
    ASSERT_TRUE(completed);
    EXPECT_TRUE(received == data) << "bytes lost, repeated or out of order";
    PumpPending();
    if (GetParam().mode == kThreadMode) {
        EXPECT_EQ(watch->WritableFor(socket), 0u) << "thread mode was sent FD_WRITE, which nothing acts on";
    } else {
        EXPECT_GE(watch->WritableFor(socket), 1u) << "timer mode's run goes on with FD_WRITE";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WritableTest,
                         testing::Values(WritableRow { kThreadMode, Made::ByConnect },
                                         WritableRow { kThreadMode, Made::ByAccept },
                                         WritableRow { kTimerMode, Made::ByConnect },
                                         WritableRow { kTimerMode, Made::ByAccept }),
                         RowName);

}

}  // namespace pondmark
