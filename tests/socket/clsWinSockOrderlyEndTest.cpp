// DisConnect ends a connection in order: the peer reads every byte the component sent it and then
// the end of stream, never a reset. After the peer's own close (the component has read all it
// sent, up to its end) the close alone does that, and DisConnect makes no shutdown of its own;
// while bytes of the peer's are still unread at the component, the close alone would reset the
// connection, and the shutdown still comes first.

#include "socket/clsWinSock.h"

#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// How the stream ended at the peer: errno of the read that ended it, 0 for an end of stream,
// -1 when the safety timeout ran out first.
int ReadToTheEnd(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    std::vector<char> buffer(1 << 16);
    while (WaitReady(fd, POLLIN, deadline)) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0)
            continue;
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got == 0 ? 0 : errno;
    }
    return -1;
}

enum class Closing { AfterThePeersClose, WithThePeersBytesUnread };

void PrintTo(Closing closing, std::ostream* out)
{
    *out << (closing == Closing::AfterThePeersClose ? "AfterThePeersClose" : "WithThePeersBytesUnread");
}

using Row = std::tuple<std::int32_t, Closing>;

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return std::string(std::get<0>(info.param) == kThreadMode ? "ThreadMode_" : "TimerMode_") +
           testing::PrintToString(std::get<1>(info.param));
}

class OrderlyEndTest : public testing::TestWithParam<Row>, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(std::get<0>(GetParam())); }
    void TearDown() override { Disconnect(); }
};

TEST_P(OrderlyEndTest, ThePeerReadsAllThatWasSentAndThenTheEnd)
{
    const bool unread = std::get<1>(GetParam()) == Closing::WithThePeersBytesUnread;
    if (unread) {
        // The component reads once and then holds the rest back in the system (its limit), so
        // the peer's bytes wait there, unread.
        component->ReceiveLimit(1);
        ASSERT_TRUE(WriteAll(peer.Get(), Pattern(300000, 2)));
        ASSERT_TRUE(PumpUntil([&] { return component->BytesReceived() > 0; }));
    }
    component->SendData(BytesOf("reply"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 5), "reply");

    if (unread) {
        component->DisConnect();
    } else {
        // The peer says it is done; the component takes what came and closes from its
        // DisConnect handler, as a server does.
        recorder.onDisConnect = [&] { component->DisConnect(); };
        ASSERT_TRUE(WriteAll(peer.Get(), "bye"));
        ShutdownSend(peer.Get());
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count("DisConnect") == 1; }));
    }
    EXPECT_EQ(component->SocketHandle(), winsock::INVALID_SOCKET);
    const int end = ReadToTheEnd(peer.Get());
    EXPECT_EQ(end, 0) << (end == ECONNRESET ? "a reset, not an end of stream" : "no end at all");
    EXPECT_EQ(recorder.Count("Error"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, OrderlyEndTest,
                         testing::Combine(testing::Values(kThreadMode, kTimerMode),
                                          testing::Values(Closing::AfterThePeersClose, Closing::WithThePeersBytesUnread)),
                         RowName);

}

}  // namespace pondmark
