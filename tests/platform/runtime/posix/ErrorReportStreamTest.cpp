// The default report against POSIX streams that cannot take its line.

#include "platform/runtime/ErrorReport.h"
#include "tests/platform/runtime/TestPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <stdexcept>
#include <string>

namespace pondmark {

namespace {

using runtime::StandardErrorReport;
using runtime::TrappedError;
using namespace std::chrono_literals;

constexpr auto kSafetyTimeout = 60s;

TEST(StandardErrorReportStream, AFullPipeLosesTheLineAndDoesNotHoldTheReport)
{
    testpipe::Pipe pipe;
    pipe.Fill();
    auto reported = std::async(std::launch::async, [&pipe] {
        StandardErrorReport(pipe.Write()).Report(
            TrappedError { std::make_exception_ptr(std::runtime_error("x")), 0, "lost", "a stalled stream" });
    });
    const bool returned = reported.wait_for(kSafetyTimeout) == std::future_status::ready;
    const std::string filled = pipe.Drain();  // also frees a report that hangs, so the test can end
    reported.get();
    ASSERT_TRUE(returned) << "the report waited for a stalled stream";
    EXPECT_EQ(filled.find("lost"), std::string::npos);

    StandardErrorReport(pipe.Write()).Report(
        TrappedError { std::make_exception_ptr(std::runtime_error("x")), 0, "kept", "a drained stream" });
    EXPECT_EQ(pipe.Drain(), "Pondmark: an error left a drained stream: kept\n");
}

TEST(StandardErrorReportStream, AStreamWithoutAReaderRaisesNoSignal)
{
    testpipe::Pipe pipe;
    pipe.CloseRead();
    // SIGPIPE's default would end this program; a handler that counts shows any that slips by.
    static volatile std::sig_atomic_t signals = 0;
    struct sigaction counting {};
    counting.sa_handler = [](int) { signals = signals + 1; };
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGPIPE, &counting, &previous), 0);
    StandardErrorReport(pipe.Write()).Report(
        TrappedError { std::make_exception_ptr(std::runtime_error("x")), 0, "nobody reads", "a closed stream" });
    const int raised = static_cast<int>(signals);
    (void)sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(raised, 0);
}

}

}  // namespace pondmark
