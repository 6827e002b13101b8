#include "platform/winsock/Winsock.h"

#include "tests/platform/winsock/LayerFixture.h"
#include "tests/platform/winsock/RawPeer.h"

#include "platform/win32/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

namespace {

using namespace winsock;
using u_long = winsock::u_long;
using u_short = winsock::u_short;

using WritableWait = winsocktest::LayerTest;

// Fills the socket's send buffer until a send would block; returns the bytes sent.
std::size_t FillSendBuffer(SOCKET s)
{
    EXPECT_EQ(WSAAsyncSelect(s, 0, 0, 0), 0);  // non-blocking, no notifications
    const std::string block(64 * 1024, 'f');
    std::size_t sent = 0;
    for (;;) {
        const int result = winsock::send(s, block.data(), static_cast<int>(block.size()), 0);
        if (result == SOCKET_ERROR) {
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            return sent;
        }
        sent += static_cast<std::size_t>(result);
    }
}

struct Connection {
    SOCKET socket { INVALID_SOCKET };
    rawpeer::Socket peer;
};

Connection ConnectToRawPeer()
{
    std::uint16_t port = 0;
    const auto listener = rawpeer::ListenOnLoopback(port);
    Connection connection;
    connection.socket = winsock::socket(AF_INET, SOCK_STREAM, 0);
    const auto address = winsocktest::Loopback(port);
    EXPECT_EQ(winsock::connect(connection.socket, winsocktest::AsAddress(address), sizeof address), 0);
    connection.peer = rawpeer::AcceptFrom(listener);
    return connection;
}

// The wait's result and last error, from the thread that waited.
struct Outcome {
    int result { 0 };
    int error { 0 };
};

TEST_F(WritableWait, ReturnsAtOnceWhenThereIsRoom)
{
    auto connection = ConnectToRawPeer();
    EXPECT_EQ(WaitUntilWritable(connection.socket), 0);
    EXPECT_EQ(closesocket(connection.socket), 0);
}

TEST_F(WritableWait, ReturnsWhenThePeerMakesRoom)
{
    auto connection = ConnectToRawPeer();
    const auto sent = FillSendBuffer(connection.socket);
    std::promise<Outcome> waited;
    auto outcome = waited.get_future();
    std::thread waiter([&] {
        const int result = WaitUntilWritable(connection.socket);
        waited.set_value({ result, WSAGetLastError() });
    });
    ASSERT_EQ(rawpeer::Receive(connection.peer, sent).size(), sent);
    ASSERT_EQ(outcome.wait_for(winsocktest::kSafetyTimeout), std::future_status::ready);
    waiter.join();
    EXPECT_EQ(outcome.get().result, 0);
    EXPECT_EQ(closesocket(connection.socket), 0);
}

TEST_F(WritableWait, ClosingTheSocketWakesTheWaiter)
{
    auto connection = ConnectToRawPeer();
    FillSendBuffer(connection.socket);
    std::promise<Outcome> waited;
    auto outcome = waited.get_future();
    std::thread waiter([&] {
        const int result = WaitUntilWritable(connection.socket);
        waited.set_value({ result, WSAGetLastError() });
    });
    // Closed before or during the wait: either way the waiter learns it is no socket.
    EXPECT_EQ(closesocket(connection.socket), 0);
    ASSERT_EQ(outcome.wait_for(winsocktest::kSafetyTimeout), std::future_status::ready);
    waiter.join();
    const auto result = outcome.get();
    EXPECT_EQ(result.result, SOCKET_ERROR);
    EXPECT_EQ(result.error, WSAENOTSOCK);
}

struct StopCase {
    SOCKET socket { INVALID_SOCKET };
    std::atomic<int> result { 0 };
    std::atomic<int> error { 0 };
};

win32::DWORD WaitOnWorker(void* parameter)
{
    auto& stop = *static_cast<StopCase*>(parameter);
    stop.result = WaitUntilWritable(stop.socket);
    stop.error = WSAGetLastError();
    return 0;
}

TEST_F(WritableWait, AWorkerAskedToStopStopsWaiting)
{
    auto connection = ConnectToRawPeer();
    FillSendBuffer(connection.socket);
    StopCase stop;
    stop.socket = connection.socket;
    const auto worker = win32::CreateThread(nullptr, 0, WaitOnWorker, &stop, 0, nullptr);
    ASSERT_NE(worker, 0);
    ASSERT_TRUE(win32::TerminateThread(worker, 1));
    ASSERT_EQ(win32::WaitForSingleObject(worker, 30000), win32::WAIT_OBJECT_0);
    EXPECT_EQ(stop.result.load(), SOCKET_ERROR);
    EXPECT_EQ(stop.error.load(), WSAEINTR);
    EXPECT_EQ(closesocket(connection.socket), 0);
}

}
