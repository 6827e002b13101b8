/*
 * Tests WaitUntilWritable, which blocks a thread until a non-blocking socket can take more bytes.
 * The pattern is to fill the send buffer, start a thread that waits, and then end the wait in one
 * of three ways: the peer reads, the socket is closed, or the worker is asked to stop. The waiting
 * thread reads its own last error and hands it over, because the error belongs to that thread. The
 * last test joins the wait with window messages to move a large block from end to end.
 */
#include "platform/winsock/Winsock.h"

#include "tests/platform/winsock/LayerFixture.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/WritableWaitSteps.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <string>

namespace pondmark {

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
        // The full buffer is the normal way out. Another error also ends the loop, but is recorded
        // as a failure.
        if (result == SOCKET_ERROR) {
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            return sent;
        }
        sent += static_cast<std::size_t>(result);
    }
}

struct Connection {
    SOCKET socket { INVALID_SOCKET };
    testsupport::Fd peer;
};

// The far end is a plain system descriptor, so a test can read from it without going through the
// layer. The connect can finish before Accept is called because the system completes it for a
// listening socket. The listener is needed only until then.
Connection ConnectToRawPeer()
{
    const testsupport::PeerListener listener;
    const std::uint16_t port = listener.Port();
    Connection connection;
    connection.socket = winsock::socket(AF_INET, SOCK_STREAM, 0);
    const auto address = winsocktest::Loopback(port);
    EXPECT_EQ(winsock::connect(connection.socket, winsocktest::AsAddress(address), sizeof address), 0);
    connection.peer = listener.Accept();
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
    // Nothing has been sent, so the buffer has room and the call must come back without another
    // thread's help.
    EXPECT_EQ(WaitUntilWritable(connection.socket), 0);
    EXPECT_EQ(closesocket(connection.socket), 0);
}

TEST_F(WritableWait, ReturnsWhenThePeerMakesRoom)
{
    using Step = testsupport::WritableWaitSteps::Step;
    auto connection = ConnectToRawPeer();
    const auto sent = FillSendBuffer(connection.socket);
    // Made before the waiter starts, so that the beginning of its wait cannot be missed.
    testsupport::WritableWaitSteps steps(connection.socket);
    std::promise<Outcome> waited;
    auto outcome = waited.get_future();
    std::thread waiter([&] {
        const int result = WaitUntilWritable(connection.socket);
        waited.set_value({ result, WSAGetLastError() });
    });
    // The peer reads only once the wait has begun: until then the buffer stays full, and a
    // wait that returned now would return without room.
    const bool began = steps.WaitUntilBegun(1, winsocktest::kSafetyTimeout);
    // Reads all that was sent, which empties the connection and is sure to make room.
    ASSERT_EQ(testsupport::ReadExactly(connection.peer.Get(), sent).size(), sent);
    ASSERT_EQ(outcome.wait_for(winsocktest::kSafetyTimeout), std::future_status::ready);
    waiter.join();
    // Checked only after the join, so that the peer reads, and the waiter can finish, even when
    // the wait was not seen to begin.
    EXPECT_TRUE(began);
    EXPECT_EQ(outcome.get().result, 0);
    EXPECT_EQ(steps.Count(Step::WokenForNothing), 0u) << "the wait returned without waiting";
    EXPECT_EQ(steps.Count(Step::WokenWithRoom), 1u);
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

// Lives on the test's stack while the worker writes to it, so the test has to see the worker end
// before it returns.
struct StopCase {
    SOCKET socket { INVALID_SOCKET };
    std::atomic<int> result { 0 };
    std::atomic<int> error { 0 };
};

win32::DWORD WaitOnWorker(void* parameter)
{
    auto& stop = *static_cast<StopCase*>(parameter);
    stop.result = WaitUntilWritable(stop.socket);
    // Read here on the worker, since the test's thread has a last error of its own.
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
    // The worker is not cut off: its wait has to return with WSAEINTR, and the lines after the
    // wait still run and store what is checked below.
    ASSERT_TRUE(win32::TerminateThread(worker, 1));
    ASSERT_EQ(win32::WaitForSingleObject(worker, 30000), win32::WAIT_OBJECT_0);
    EXPECT_EQ(stop.result.load(), SOCKET_ERROR);
    EXPECT_EQ(stop.error.load(), WSAEINTR);
    EXPECT_EQ(closesocket(connection.socket), 0);
}

// The send pump's pattern: a worker sends a large block on a non-blocking socket, waiting
// whenever the socket is full, while the window's thread reads the far end on FD_READ.
TEST_F(WritableWait, AWorkerSendsEveryByteWhileTheWindowThreadReads)
{
    constexpr win32::UINT kSelectMessage = win32::WM_USER + 1;
    const winsocktest::TestWindow window;
    const auto pair = winsocktest::ConnectedPair();
    // Both ends report to the same window with the same message, so the socket in wParam is what
    // tells them apart.
    ASSERT_EQ(WSAAsyncSelect(pair.client, window.Handle(), kSelectMessage, FD_WRITE | FD_CLOSE), 0);
    ASSERT_EQ(WSAAsyncSelect(pair.server, window.Handle(), kSelectMessage, FD_READ | FD_CLOSE), 0);

    std::string block(4 * 1024 * 1024, '\0');
    // The letters repeat every 26 bytes. As 65536 leaves a remainder of 16 when divided by 26, a
    // lost or repeated chunk of that size would shift the letters and show up in the comparison.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + i % 26);

    std::promise<Outcome> finished;
    auto outcome = finished.get_future();
    std::thread sender([&] {
        std::size_t done = 0;
        Outcome result;
        while (done < block.size()) {
            // Offers at most 256 KiB at a time, so the 4 MiB take at least 16 sends. A send may
            // accept less, and done moves on only by what it took.
            const auto left = static_cast<int>(std::min<std::size_t>(block.size() - done, 256 * 1024));
            const int sent = winsock::send(pair.client, block.data() + done, left, 0);
            if (sent > 0) {
                done += static_cast<std::size_t>(sent);
                continue;
            }
            // The order matters: the error of send is looked at before the wait can change it. A
            // wait that returns 0 leads back to another send from the same position.
            if (WSAGetLastError() != WSAEWOULDBLOCK || WaitUntilWritable(pair.client) != 0) {
                result = { SOCKET_ERROR, WSAGetLastError() };
                break;
            }
        }
        // Ends the sending side only after the whole block was accepted. This is what brings the
        // reader its FD_CLOSE and ends its loop.
        if (result.result == 0)
            result.result = winsock::shutdown(pair.client, SD_SEND);
        finished.set_value(result);
    });

    std::string received;
    received.reserve(block.size());
    bool closed = false;
    while (!closed) {
        const auto msg = winsocktest::NextMessage(window.Handle(), kSelectMessage);
        ASSERT_TRUE(msg);
        if (static_cast<SOCKET>(msg->wParam) != pair.server)
            continue;
        switch (WSAGETSELECTEVENT(msg->lParam)) {
        case FD_READ: {
            char chunk[65536];
            // One recv for each FD_READ is enough: if bytes remain after it, Winsock posts the
            // message again.
            const int got = winsock::recv(pair.server, chunk, sizeof chunk, 0);
            if (got > 0)
                received.append(chunk, static_cast<std::size_t>(got));
            break;
        }
        case FD_CLOSE:
            EXPECT_EQ(WSAGETSELECTERROR(msg->lParam), 0);
            closed = true;
            break;
        default:
            break;
        }
    }
    ASSERT_EQ(outcome.wait_for(winsocktest::kSafetyTimeout), std::future_status::ready);
    sender.join();
    EXPECT_EQ(outcome.get().result, 0);
    EXPECT_EQ(received.size(), block.size());
    // Compared as a bool, so a mismatch does not print two strings of 4 MiB.
    EXPECT_TRUE(received == block);
    EXPECT_EQ(closesocket(pair.client), 0);
    EXPECT_EQ(closesocket(pair.server), 0);
}

}

}  // namespace pondmark
