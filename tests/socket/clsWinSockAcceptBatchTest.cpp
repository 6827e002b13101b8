// A listener takes what is waiting: one FD_ACCEPT offers the connections that wait, one
// ConnectionRequest each in the order they came, before the window's thread goes back to its
// queue.

#include "socket/clsWinSock.h"

#include "message_router/clsMessage.h"
#include "platform/win32/Window.h"
#include "tests/socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// FD_ACCEPT notifications that reached the window's own procedure (the router calls it after
// the components).
std::atomic<int> g_acceptNotifications { 0 };

win32::LRESULT CountAccepts(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (message == WSKMSG_SELECT && clsMessage::LOWORD(lParam) == winsock::FD_ACCEPT)
        ++g_acceptNotifications;
    return win32::DefWindowProc(window, message, wParam, lParam);
}

TEST(AcceptBatch, OneNotificationOffersWhatWaitsInOrderAndWhatIsNotTakenIsClosed)
{
    constexpr std::size_t kWaiting = 100;
    g_acceptNotifications = 0;
    const win32::HWND window = win32::CreateWindow(&CountAccepts);
    ASSERT_NE(window, 0);
    {
        EventRecorder events;
        std::vector<std::int32_t> offeredPorts;
        std::vector<runtime::Ref<clsWinSock>> adopted;
        auto listening = runtime::MakeRef<clsWinSock>();
        events.onConnectionRequest = [&](std::intptr_t requestID) {
            offeredPorts.push_back(listening->RemotePort());
            // Every other one is taken; the rest are closed by the listener.
            if (offeredPorts.size() % 2 == 1) {
                auto taker = runtime::MakeRef<clsWinSock>();
                taker->Owner(window);
                taker->Accept(requestID);
                adopted.push_back(taker);
            }
        };
        listening->AddListener(&events);
        listening->Owner(window);
        listening->Bind(0, u"127.0.0.1");
        listening->Listen();
        ASSERT_EQ(listening->State(), wskListening);

        // They all wait before the window's thread looks at its queue.
        std::vector<Fd> clients;
        for (std::size_t index = 0; index < kWaiting; ++index) {
            clients.push_back(ConnectPeer(static_cast<std::uint16_t>(listening->BoundPort())));
            ASSERT_TRUE(clients.back().Valid());
        }
        ASSERT_TRUE(PumpUntil([&] { return offeredPorts.size() == kWaiting; }));

        for (std::size_t index = 0; index < kWaiting; ++index)
            EXPECT_EQ(offeredPorts[index], LocalPortOf(clients[index].Get())) << "offer " << index;
        // A notification offers up to 64; without the batch it would have been one each.
        EXPECT_LE(g_acceptNotifications.load(), 3);
        for (std::size_t index = 1; index < kWaiting; index += 2)
            EXPECT_TRUE(WaitForClose(clients[index].Get())) << "client " << index;
        for (const auto& taker : adopted)
            EXPECT_EQ(taker->State(), wskConnected);
        listening->RemoveListener(&events);
    }
    (void)win32::DestroyWindow(window);
}

}

}  // namespace pondmark
