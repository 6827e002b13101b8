/*
 * Runs the Winsock layer around each test, makes loopback sockets, and takes window messages off
 * the test thread's queue. The socket helpers record failures without stopping, so a caller can
 * still receive an invalid handle; the sockets they return are the caller's to close. The message
 * helpers look at the queue first and sleep only when it has nothing for the window, with one
 * deadline spanning all their waits.
 */
#include "tests/platform/winsock/LayerFixture.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"
#include "tests/platform/win32/QueueWait.h"

#include <cstring>

namespace pondmark {

namespace winsocktest {

namespace {

// Reserved for MessagesUpToNow: a test that used this number for its own notifications would end
// the collection early.
constexpr win32::UINT kMarker = win32::WM_USER + 0x3F0;

bool WaitForQueue(std::chrono::steady_clock::time_point deadline)
{
    // Recomputed on each call, so wakeups for unrelated work don't extend the deadline. The cast
    // truncates, so less than a millisecond left counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    return win32::test::WaitForQueue(static_cast<int>(left.count()));
}

}

void LayerTest::SetUp()
{
    winsock::WSADATA data;
    // Requests version 1.1. A successful start is counted, and TearDown's WSACleanup balances it.
    ASSERT_EQ(winsock::WSAStartup(0x0101, &data), 0);
}

void LayerTest::TearDown()
{
    EXPECT_EQ(winsock::WSACleanup(), 0);
}

winsock::sockaddr_in Loopback(std::uint16_t port)
{
    winsock::sockaddr_in address {};
    address.sin_family = winsock::AF_INET;
    // Only the port needs converting; inet_addr already returns network byte order.
    address.sin_port = winsock::htons(port);
    address.sin_addr.s_addr = winsock::inet_addr("127.0.0.1");
    return address;
}

const winsock::sockaddr* AsAddress(const winsock::sockaddr_in& address)
{
    return reinterpret_cast<const winsock::sockaddr*>(&address);
}

Listener ListenOnLoopback()
{
    Listener listener;
    listener.socket = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
    EXPECT_NE(listener.socket, winsock::INVALID_SOCKET);
    // Port 0 lets the system choose, so the real number can be read only after bind.
    const auto address = Loopback(0);
    EXPECT_EQ(winsock::bind(listener.socket, AsAddress(address), sizeof address), 0);
    EXPECT_EQ(winsock::listen(listener.socket, 8), 0);
    listener.port = testsupport::BoundPortOf(listener.socket);
    EXPECT_NE(listener.port, 0);
    return listener;
}

std::uint16_t UnusedPort()
{
    const auto s = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
    const auto address = Loopback(0);
    EXPECT_EQ(winsock::bind(s, AsAddress(address), sizeof address), 0);
    // Read while the socket is still open, since a closed one has no bound address to ask for.
    const auto port = testsupport::BoundPortOf(s);
    EXPECT_EQ(winsock::closesocket(s), 0);
    return port;
}

Pair ConnectedPair()
{
    const auto listener = ListenOnLoopback();
    Pair pair;
    pair.client = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
    const auto address = Loopback(listener.port);
    // A blocking connect can come before accept on the same thread: the system completes the
    // handshake against the listen backlog, and accept then picks up the waiting connection.
    EXPECT_EQ(winsock::connect(pair.client, AsAddress(address), sizeof address), 0) << winsock::WSAGetLastError();
    pair.server = winsock::accept(listener.socket, nullptr, nullptr);
    EXPECT_NE(pair.server, winsock::INVALID_SOCKET) << winsock::WSAGetLastError();
    // Closing the listener doesn't affect the connection already accepted from it.
    EXPECT_EQ(winsock::closesocket(listener.socket), 0);
    return pair;
}

std::optional<win32::MSG> NextMessage(win32::HWND window, win32::UINT message)
{
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    for (;;) {
        win32::MSG msg;
        if (win32::PeekMessage(&msg, window, message, message, win32::PM_REMOVE))
            return msg;
        // Where a look by number misses what still waits under the system's number, the
        // window's messages are taken in their order, and the others handed on as a pump would.
        if (!win32::test::FilteredLooksFindNotifications() && win32::PeekMessage(&msg, window, 0, 0, win32::PM_REMOVE)) {
            if (msg.message == message)
                return msg;
            (void)win32::DispatchMessage(&msg);
            continue;
        }
        // Reached only when the looks above found nothing, so a message already queued is returned
        // even if the deadline has passed.
        if (!WaitForQueue(deadline))
            return std::nullopt;
    }
}

bool WaitUntilQueued(win32::HWND window, win32::UINT message)
{
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    for (;;) {
        win32::MSG msg;
        if (win32::PeekMessage(&msg, window, message, message, win32::PM_NOREMOVE))
            return true;
        // As in NextMessage: what waits ahead of it for the window is handed on.
        if (!win32::test::FilteredLooksFindNotifications() && win32::PeekMessage(&msg, window, 0, 0, win32::PM_NOREMOVE)) {
            if (msg.message == message)
                return true;
            // The front message was examined in place first, so it is removed only once it is
            // known not to be the one the caller wants left in the queue.
            if (win32::PeekMessage(&msg, window, 0, 0, win32::PM_REMOVE))
                (void)win32::DispatchMessage(&msg);
            continue;
        }
        if (!WaitForQueue(deadline))
            return false;
    }
}

std::vector<win32::MSG> MessagesUpToNow(win32::HWND window, win32::UINT message)
{
    std::vector<win32::MSG> taken;
    // A callback run while the queue is taken would post behind the marker.
    win32::MSG ignored;
    (void)win32::PeekMessage(&ignored, window, kMarker, kMarker, win32::PM_NOREMOVE);
    // Posted messages come out in order, so whatever was posted for the window earlier is taken
    // before the marker.
    EXPECT_TRUE(win32::PostMessage(window, kMarker, 0, 0));
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    for (;;) {
        win32::MSG msg;
        if (win32::PeekMessage(&msg, window, 0, 0, win32::PM_REMOVE)) {
            if (msg.message == kMarker)
                return taken;
            // Messages with other numbers are dropped here, not dispatched as in NextMessage. With
            // `message`, another, `message`, marker in the queue, the result holds two entries in
            // posting order.
            if (msg.message == message)
                taken.push_back(msg);
            continue;
        }
        // On timeout the test is marked failed, yet the messages collected so far are still
        // returned.
        if (!WaitForQueue(deadline)) {
            ADD_FAILURE() << "the marker never came back";
            return taken;
        }
    }
}

}

}  // namespace pondmark
