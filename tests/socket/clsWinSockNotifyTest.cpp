/*
 * Gives a connected component hand-made window notifications and checks which of them it acts on.
 * The fixture connects before each test; Post then queues a message for the owner window and pumps
 * it, so the component's reaction is over when Post returns. The last two tests leave out the
 * queue and call CallBackWindow themselves, once directly and once by name through the runtime.
 * Results are read from the recorder's log and from the component's state and handle.
 */
#include "socket/clsWinSock.h"

#include "platform/win32/MessageQueue.h"
#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace pondmark {

using namespace sockettest;

namespace {

// Notifications posted to the owner window by hand, beside the real ones, to reach the
// branches that the network does not produce at will.
class NotifyTest : public testing::Test, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(0); }
    void TearDown() override { Disconnect(); }

    void Post(win32::UINT message, win32::WPARAM wParam, long event, int error)
    {
        // The event goes into the low word of lParam and the error into the high word: FD_READ (1)
        // with WSAECONNABORTED (10053, 0x2745) gives 0x27450001.
        ASSERT_TRUE(win32::PostMessage(window.Handle(), message, wParam, winsock::WSAMAKESELECTREPLY(event, error)));
        PumpPending();
    }
    [[nodiscard]] win32::WPARAM Socket() const { return static_cast<win32::WPARAM>(component->SocketHandle()); }
};

TEST_F(NotifyTest, AReadErrorIsReportedAndLeavesTheSocketOpen)
{
    errorGuard.ExpectErrors();
    Post(WSKMSG_SELECT, Socket(), winsock::FD_READ, winsock::WSAECONNABORTED);
    const auto errors = recorder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, winsock::WSAECONNABORTED);
    EXPECT_EQ(component->State(), wskError);
    // The error state stays and the handle with it, unlike after a failed Bind, which ends closed
    // and without a socket.
    EXPECT_NE(component->SocketHandle(), -1);
}

struct IgnoredRow {
    const char* name;
    win32::UINT message;
    // With 0 the message names the component's own socket; with 1000 it names a handle that is not
    // the component's.
    win32::WPARAM wParamOffset;  // added to the socket handle
    bool wParamZero;             // or 0 instead
    long event;
};

class IgnoredNotification : public NotifyTest, public testing::WithParamInterface<IgnoredRow> { };

TEST_P(IgnoredNotification, ChangesNothing)
{
    const IgnoredRow& row = GetParam();
    const winsock::SOCKET socket = component->SocketHandle();
    Post(row.message, row.wParamZero ? 0 : Socket() + row.wParamOffset, row.event, 0);
    // The one entry comes from the connection made in SetUp, so an event raised by the posted
    // message would make the log longer.
    EXPECT_EQ(recorder.Log(), std::vector<std::string> { "Connect" });
    EXPECT_EQ(component->State(), wskConnected);
    EXPECT_EQ(component->SocketHandle(), socket);
}

// The rows are near misses: the right socket with an event that needs no action, a close for
// another handle, a close under another message number. The lookup rows arrive while no lookup is
// pending, and task 0 must not pass for one.
INSTANTIATE_TEST_SUITE_P(Rows, IgnoredNotification,
    testing::Values(
        IgnoredRow { "WriteEvent", WSKMSG_SELECT, 0, false, winsock::FD_WRITE },
        IgnoredRow { "UnknownEvent", WSKMSG_SELECT, 0, false, 0x40 },
        IgnoredRow { "AnotherSocketsClose", WSKMSG_SELECT, 1000, false, winsock::FD_CLOSE },
        IgnoredRow { "LookupWithNonePending", WSKMSG_HOSTBYNAME, 0, false, 0 },
        IgnoredRow { "LookupOfTaskZero", WSKMSG_HOSTBYNAME, 0, true, 0 },
        IgnoredRow { "OtherMessageForTheSocket", WSKMSG_SELECT + 5, 0, false, winsock::FD_CLOSE }),
    [](const testing::TestParamInfo<IgnoredRow>& row) { return std::string(row.param.name); });

TEST_F(NotifyTest, CallBackWindowAnswersZeroAndWritesNoArgument)
{
    win32::HWND hWnd = window.Handle();
    win32::UINT uMsg = WSKMSG_SELECT;
    win32::WPARAM wParam = Socket();
    win32::LPARAM lParam = winsock::WSAMAKESELECTREPLY(winsock::FD_WRITE, 0);
    // Neither True nor False is 7, so a result written through this argument would show.
    runtime::Boolean booReturn = 7;
    EXPECT_EQ(component->CallBackWindow(hWnd, uMsg, wParam, lParam, booReturn), 0);
    EXPECT_EQ(hWnd, window.Handle());
    EXPECT_EQ(uMsg, WSKMSG_SELECT);
    EXPECT_EQ(wParam, Socket());
    EXPECT_EQ(booReturn, 7);
}

TEST_F(NotifyTest, CallBackWindowIsAnsweredByName)
{
    errorGuard.ExpectErrors();
    // The arguments stand in the same order as in the direct call: window, message, wParam,
    // lParam, return flag.
    std::vector<runtime::Variant> arguments { runtime::Variant::FromI4(window.Handle()),
                                              runtime::Variant::FromI8(WSKMSG_SELECT),
                                              runtime::Variant::FromI8(component->SocketHandle()),
                                              runtime::Variant::FromI8(winsock::WSAMAKESELECTREPLY(winsock::FD_READ,
                                                                                                   winsock::WSAENETRESET)),
                                              runtime::Variant::FromBoolean(runtime::False) };
    const runtime::Variant result = runtime::CallByName(component.get(), "CallBackWindow", arguments);
    EXPECT_EQ(result.ToI4(), 0);
    // A result of 0 also comes back for a notification that is ignored; the recorded error is what
    // proves that the call by name reached the handler with its arguments intact.
    ASSERT_EQ(recorder.Errors().size(), 1u);
    EXPECT_EQ(recorder.Errors()[0].number, winsock::WSAENETRESET);
}

}

}  // namespace pondmark
