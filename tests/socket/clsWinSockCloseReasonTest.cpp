#include "socket/clsWinSock.h"

#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pondmark {

using namespace sockettest;

namespace {

enum class PeerClose { Orderly, Reset, ResetWithDataUnread };

struct CloseCase {
    const char* name;
    PeerClose close;
    std::int32_t mode;
    std::int32_t expectedNumber;
    std::u16string expectedDescription;
};

// gtest finds this overload through the argument's namespace and prints the row's name in failures
// instead of its raw bytes.
void PrintTo(const CloseCase& row, std::ostream* out)
{
    *out << row.name;
}

class CloseReasonTest : public testing::TestWithParam<CloseCase>, protected ConnectedFixture {
protected:
    void SetUp() override
    {
        // Read inside DisConnect itself: that is where a handler has to tell the two apart.
        recorder.onDisConnect = [this] { seenByDisConnect = component->LastClose(); };
        // A failed ASSERT in there leaves only that function, but gtest then skips the test body.
        ConnectWithMode(GetParam().mode);
    }
    // The listeners are declared after the component and so destroyed before it; it has to let go
    // of them here.
    void TearDown() override { Disconnect(); }

    // Empty until the handler has run. The number alone could not end the wait, since an orderly
    // close leaves it at 0, as it was before.
    std::optional<clsWinSock::CloseReason> seenByDisConnect;
};

TEST_P(CloseReasonTest, TellsTheDisConnectHandlerHowThePeerClosed)
{
    const CloseCase& row = GetParam();
    // Windows reports a reset in FD_CLOSE, and the layer passes it on; Wine reports it as a
    // graceful close and leaves nothing for a recv to find, so the layer cannot tell there.
    if (row.expectedNumber != 0 && RunningUnderWine())
        GTEST_SKIP() << "under Wine a reset arrives as a graceful close";
    EXPECT_EQ(component->LastClose().number, 0);  // nothing has closed yet
    switch (row.close) {
    case PeerClose::Orderly:
        peer.Reset();
        break;
    case PeerClose::Reset:
        ResetClose(peer);
        break;
    case PeerClose::ResetWithDataUnread:
        // The peer's kernel answers a close with bytes still unread with a reset.
        component->SendData(runtime::Variant::FromText(u"never read"));
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendProgress") > 0; }));
        peer.Reset();
        break;
    }
    ASSERT_TRUE(PumpUntil([&] { return seenByDisConnect.has_value(); }));
    EXPECT_EQ(seenByDisConnect->number, row.expectedNumber);
    EXPECT_EQ(seenByDisConnect->Description, row.expectedDescription);
    // It stays as the close left it, also after the event.
    EXPECT_EQ(component->LastClose().number, row.expectedNumber);
    EXPECT_EQ(recorder.Count("DisConnect"), 1u);
}

// Japanese for a connection that was reset by the machine at the remote end.
const std::u16string kResetText = u"接続がリモート側のマシンからリセットされました。";

INSTANTIATE_TEST_SUITE_P(
    Closes, CloseReasonTest,
    testing::Values(CloseCase { "OrderlyThreadMode", PeerClose::Orderly, kThreadMode, 0, u"" },
                    CloseCase { "OrderlyTimerMode", PeerClose::Orderly, kTimerMode, 0, u"" },
                    CloseCase { "ResetThreadMode", PeerClose::Reset, kThreadMode, 10054, kResetText },
                    CloseCase { "ResetTimerMode", PeerClose::Reset, kTimerMode, 10054, kResetText },
                    CloseCase { "ResetWithDataUnreadThreadMode", PeerClose::ResetWithDataUnread, kThreadMode, 10054,
                                kResetText },
                    CloseCase { "ResetWithDataUnreadTimerMode", PeerClose::ResetWithDataUnread, kTimerMode, 10054,
                                kResetText }),
    [](const auto& row) { return std::string(row.param.name); });

}

}  // namespace pondmark
