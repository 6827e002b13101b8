/*
 * Checks the life of the layer around WSAStartup and WSACleanup: calls fail before the first
 * start-up and after the last clean-up, and start-ups are counted in between. No fixture starts
 * the layer here, so each test must balance its own start-ups, or ExpectNotStarted would fail in a
 * later test of the same process. The last error is separate from all this: it works without a
 * start-up and belongs to one thread.
 */
#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <thread>

namespace pondmark {

namespace {

using namespace winsock;
using u_long = winsock::u_long;
using u_short = winsock::u_short;

// Every call that needs the layer started answers 10093 when it is not.
void ExpectNotStarted()
{
    char name[64];
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // Set back to 0 before each further call, so that the code seen next must come from that call
    // and not from the one before.
    WSASetLastError(0);
    EXPECT_EQ(winsock::gethostname(name, sizeof name), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    // There is no socket 1, but the missing start-up has to be reported first, not WSAENOTSOCK.
    EXPECT_EQ(closesocket(1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    const int on = 1;
    EXPECT_EQ(setsockopt(1, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Startup, CallsFailBeforeTheFirstStartUp)
{
    ExpectNotStarted();
}

TEST(Startup, StartUpsAndCleanUpsAreCounted)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(WSACleanup(), 0);

    // One start-up is still in force.
    const auto s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);

    ASSERT_EQ(WSACleanup(), 0);
    ExpectNotStarted();
}

TEST(Startup, TheLastCleanUpClosesWhatIsStillOpen)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    const auto s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(WSACleanup(), 0);

    // Started again on purpose: without it closesocket would answer WSANOTINITIALISED, which would
    // not show that the old socket is gone.
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(Startup, AnswersWithVersionOnePointOne)
{
    struct Row {
        WORD requested;
        int result;
    };
    // The low byte is the major version and the high byte the minor one: 0x0202 asks for 2.2 and
    // is answered with 1.1, while 0x0001 asks for 1.0 and is refused.
    const Row rows[] = {
        { 0x0101, 0 },
        { 0x0202, 0 },  // a later version is met with the highest the layer has
        { 0x0001, WSAVERNOTSUPPORTED },
        { 0x0000, WSAVERNOTSUPPORTED },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.requested);
        WSADATA data;
        ASSERT_EQ(WSAStartup(row.requested, &data), row.result);
        if (row.result == 0) {
            EXPECT_EQ(data.wVersion, 0x0101);
            EXPECT_EQ(data.wHighVersion, 0x0101);
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    EXPECT_EQ(WSAStartup(0x0101, nullptr), WSAEFAULT);
    // The refused versions and the null pointer must not have counted as start-ups, so nothing is
    // left to clean up.
    ExpectNotStarted();
}

TEST(Startup, TheLastErrorBelongsToEachThread)
{
    WSASetLastError(WSAECONNREFUSED);
    int seenOnOtherThread = -1;
    std::thread([&] {
        seenOnOtherThread = WSAGetLastError();
        WSASetLastError(WSAEADDRINUSE);
    }).join();
    // The new thread starts at 0 despite the error set here, and the error it sets does not come
    // back. The join makes the plain int safe to read.
    EXPECT_EQ(seenOnOtherThread, 0);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

}

}  // namespace pondmark
