// ResetConnection closes with a reset where DisConnect closes in order: the peer's reading ends
// in ECONNRESET, never in an end of stream, also when the pump is in the middle of a block that
// the peer does not read (thread mode: its worker waiting for room). Otherwise it is DisConnect:
// no socket, wskClosed, nothing held or queued, no event; and the component connects again.

#include "socket/clsWinSock.h"

#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

struct StreamEnd {
    std::size_t bytes { 0 };
    int error { -1 };  // errno of the read that ended it; 0: an orderly end; -1: none came
};

// Reads until the stream ends, or the safety timeout.
StreamEnd ReadUntilItEnds(int fd)
{
    StreamEnd end;
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    std::vector<char> buffer(1 << 16);
    while (WaitReady(fd, POLLIN, deadline)) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
            end.bytes += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        end.error = got == 0 ? 0 : errno;
        return end;
    }
    return end;
}

class ResetConnectionTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(GetParam()); }
    void TearDown() override { Disconnect(); }

    void ExpectClosedLikeDisConnect()
    {
        EXPECT_EQ(component->SocketHandle(), winsock::INVALID_SOCKET);
        EXPECT_EQ(component->State(), wskClosed);
        EXPECT_EQ(component->BytesReceived(), 0);
        ASSERT_TRUE(PumpUntil([&] { return component->BytesQueued() == 0; }));
    }
};

TEST_P(ResetConnectionTest, ThePeerSeesAResetNotAnEndOfStream)
{
    ASSERT_TRUE(WriteAll(peer.Get(), "held"));
    ASSERT_TRUE(PumpUntil([&] { return component->BytesReceived() == 4; }));
    component->ResetConnection();
    ExpectClosedLikeDisConnect();
    const StreamEnd end = ReadUntilItEnds(peer.Get());
    EXPECT_EQ(end.error, ECONNRESET) << (end.error == 0 ? "an orderly end" : "no end at all");
    EXPECT_EQ(end.bytes, 0u);
    const std::vector<std::string> before { "Connect", "DataArrival 4" };
    EXPECT_EQ(recorder.Log(), before) << "no event of its own";
    component->ResetConnection();  // nothing without a socket
    PumpPending();
    EXPECT_EQ(recorder.Log(), before);
}

TEST_P(ResetConnectionTest, InTheMiddleOfABlockThePeerDoesNotReadItIsAResetToo)
{
    // More than loopback's buffers hold: the pump is still at it when the reset comes.
    component->SendData(BytesOf(Pattern(24u << 20, 6)));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendProgress") >= 1; }));
    ASSERT_GT(component->BytesQueued(), 0);
    component->ResetConnection();
    ExpectClosedLikeDisConnect();
    const StreamEnd end = ReadUntilItEnds(peer.Get());
    EXPECT_EQ(end.error, ECONNRESET) << (end.error == 0 ? "an orderly end" : "no end at all");
    EXPECT_LT(end.bytes, 24u << 20);
    EXPECT_EQ(recorder.Count("Error"), 0u);

    // The component starts afresh.
    component->Connect(u"127.0.0.1", listener.Port());
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 2; }));
    const Fd next = listener.Accept();
    component->SendData(runtime::Variant::FromText(u"again"));
    EXPECT_EQ(ReadWhilePumping(next.Get(), 5), "again");
}

INSTANTIATE_TEST_SUITE_P(Modes, ResetConnectionTest, testing::Values(kThreadMode, kTimerMode), ModeName);

}

}  // namespace pondmark
