// A listener's exception is reported, once, with where it was trapped, and the component goes
// on: DataArrival on the window's thread (trapped by the router), SendProgress on the worker
// (thread mode) and on the pump timer (timer mode). Real sockets on loopback, a real window.

#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "platform/runtime/ErrorReport.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"
#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// Records the reports, and wakes PumpUntil for each (a report on the worker posts nothing to
// the window's thread).
class WakingRecorder final : public runtime::ErrorReportService {
public:
    // Recorded before the wake, so that a condition looked at again because of it already finds
    // the report.
    void Report(const runtime::TrappedError& error) noexcept override
    {
        m_recorder.Report(error);
        Wake();
    }
    [[nodiscard]] std::vector<runtime::RecordedError> Reports() const { return m_recorder.Reports(); }

private:
    runtime::RecordingErrorReport m_recorder;
};

std::string Hex(win32::HWND window)
{
    // Room enough: "0x", at most 8 digits for a 32-bit value and the terminator make 11
    // characters.
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(window));
    return text;
}

class TrapReportTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void SetUp() override
    {
        // In place before the connection is made, so reports from connecting are caught too. The
        // service it replaces is kept for TearDown.
        m_previous = runtime::SetErrorReportService(reports);
        ConnectWithMode(GetParam());
    }
    void TearDown() override
    {
        // Disconnecting comes first, so that anything reported while the connection ends still
        // reaches this test's recorder and not the service put back after it.
        Disconnect();
        (void)runtime::SetErrorReportService(m_previous);
    }

    [[nodiscard]] bool WaitForReports(std::size_t count)
    {
        // At least, not exactly: tests check the exact number afterwards, so a report too many
        // shows there and not as a wait that runs out.
        return PumpUntil([&] { return reports->Reports().size() >= count; });
    }

    std::shared_ptr<WakingRecorder> reports = std::make_shared<WakingRecorder>();

private:
    std::shared_ptr<runtime::ErrorReportService> m_previous;
};

TEST_P(TrapReportTest, ADataArrivalThatThrowsIsReportedAndTheNextReadComes)
{
    // exchange returns the old value, so only the first DataArrival throws and later ones pass.
    std::atomic<bool> failed { false };
    recorder.onDataArrival = [&](std::int32_t) {
        if (!failed.exchange(true))
            throw std::runtime_error("the handler failed");
    };
    ASSERT_TRUE(WriteAll(peer.Get(), "first"));
    ASSERT_TRUE(WaitForReports(1));
    ASSERT_TRUE(WriteAll(peer.Get(), "second"));
    // 5 bytes of "first" and 6 of "second". The total shows that the bytes announced by the failed
    // event were kept.
    ASSERT_TRUE(PumpUntil([&] { return component->BytesReceived() == 11; }));
    // The recorder logs an event only after its hook returns, so the one that threw is missing
    // from the count and this must be a later one.
    EXPECT_GE(recorder.Count("DataArrival"), 1u) << "the read after the failure is announced";

    runtime::Variant data;
    std::int32_t length = 0;
    component->GetData(data, runtime::VT_BSTR, length);
    EXPECT_EQ(runtime::ToUtf8(*data.Text()), "firstsecond");
    const auto recorded = reports->Reports();
    ASSERT_EQ(recorded.size(), 1u);
    // The report names the place by the window's handle and the message number, both built here
    // from live values.
    EXPECT_EQ(recorded[0].where, "CallBackWindow of a subscriber of window " + Hex(window.Handle()) + ", message " +
                                     std::to_string(WSKMSG_SELECT));
    EXPECT_EQ(recorded[0].description, "the handler failed");
    // A plain std::runtime_error carries no error number, unlike the raised runtime error in the
    // next test.
    EXPECT_EQ(recorded[0].number, 0);
}

TEST_P(TrapReportTest, ASendProgressThatThrowsIsReportedWhereItRanAndTheNextRunGoes)
{
    // Atomic because in thread mode the hook runs on the send worker, not on the thread that owns
    // the variable.
    std::atomic<bool> failed { false };
    recorder.onSendProgress = [&](std::int32_t, std::int32_t) {
        if (!failed.exchange(true))
            runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall);
    };
    component->SendData(BytesOf("first"));
    // Waiting here makes sure the second block is given only after the first run's exception was
    // trapped.
    ASSERT_TRUE(WaitForReports(1));
    component->SendData(BytesOf("second"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 11), "firstsecond");
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 1; }));

    const auto recorded = reports->Reports();
    ASSERT_EQ(recorded.size(), 1u);
    // In timer mode the run belongs to a window's timer, so its handle is part of the text; the
    // worker has no window to name.
    EXPECT_EQ(recorded[0].where,
              GetParam() == kThreadMode ? std::string("the send worker") : "the send timer of window " + Hex(window.Handle()));
    // InvalidProcedureCall is error number 5, and the report must carry it through.
    EXPECT_EQ(recorded[0].number, 5);
    ExpectNothingMoreFollows();
}

INSTANTIATE_TEST_SUITE_P(Modes, TrapReportTest, testing::Values(kThreadMode, kTimerMode), ModeName);

}

}  // namespace pondmark
