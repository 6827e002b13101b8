/*
 * Checks how trapped errors are reported: what a report carries, which service receives it, and
 * the exact line the default service writes. Most tests throw, call ReportTrappedError inside the
 * catch block, and then read either the recorder's list or one line from a captured pipe. The
 * installed service is state shared by the whole program, so a test that replaces it puts the
 * previous one back. The later tests cover the hard conditions: a service that fails while
 * reporting, a thread on which allocation fails, and text too long for its buffer.
 */
#include "platform/runtime/ErrorReport.h"

#include "platform/runtime/RuntimeError.h"
#include "tests/platform/runtime/FailingAllocator.h"
#include "tests/platform/runtime/TestPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

using runtime::RecordingErrorReport;
using runtime::StandardErrorReport;
using runtime::TrappedError;
using namespace std::chrono_literals;

// An upper bound for the waits, not a delay: ReadLine returns as soon as its line is there. Only a
// failing test uses up the whole time.
constexpr auto kSafetyTimeout = 60s;

// Installs a service for one test and puts back whatever was there before.
class ErrorReportTest : public testing::Test {
protected:
    // The previous service may be null, which stands for the default. Handing that null back in
    // TearDown restores the default just as well as a real service.
    void SetUp() override { m_previous = runtime::SetErrorReportService(m_recorder); }
    void TearDown() override { (void)runtime::SetErrorReportService(m_previous); }

    // Created with the fixture, and so before SetUp installs it. GoogleTest builds a new fixture
    // for each test, which means every test starts with an empty list of reports.
    std::shared_ptr<RecordingErrorReport> m_recorder { std::make_shared<RecordingErrorReport>() };

private:
    std::shared_ptr<runtime::ErrorReportService> m_previous;
};

// What is thrown, and what the report says of it.
struct ThrownRow {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there, with no blanks.
    const char* name;
    // Must throw on each call, because the test calls it twice.
    std::function<void()> throwIt;
    // The run-time error number, or 0 for an exception that is no RuntimeError.
    std::int32_t number;
    std::string description;
    // True when the exception_ptr holds a RuntimeError.
    bool runTimeError;
};

class TrappedKinds : public ErrorReportTest, public testing::WithParamInterface<ThrownRow> { };

// Reports each kind of error in both ways: from inside the handler, where the exception being
// handled is used, and from a held exception_ptr after its handler has ended. Both reports must
// agree in everything but the place.
TEST_P(TrappedKinds, AreReportedWithTheirNumberTextAndPlace)
{
    const ThrownRow& row = GetParam();
    try {
        row.throwIt();
    } catch (...) {
        runtime::ReportTrappedError("the place");
    }
    // Declared outside the try block so that the exception outlives its handler. The exception_ptr
    // keeps it alive until the second report is made.
    std::exception_ptr held;
    try {
        row.throwIt();
    } catch (...) {
        held = std::current_exception();
    }
    runtime::ReportTrappedError(held, "the other place");

    const auto reports = m_recorder->Reports();
    // Stops the test here on a wrong count, since reports[0] and reports[1] are read below.
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        EXPECT_EQ(report.number, row.number);
        EXPECT_EQ(report.description, row.description);
        // Must be an ASSERT, because rethrowing a null exception_ptr is undefined behaviour.
        ASSERT_TRUE(report.exception);
        bool isRunTimeError = false;
        // An exception_ptr does not tell its type, so the exception is thrown again and the
        // handler that catches it gives the answer.
        try {
            std::rethrow_exception(report.exception);
        } catch (const runtime::RuntimeError&) {
            isRunTimeError = true;
        } catch (...) {
        }
        EXPECT_EQ(isRunTimeError, row.runTimeError);
    }
    EXPECT_EQ(reports[0].where, "the place");
    EXPECT_EQ(reports[1].where, "the other place");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrappedKinds,
    testing::Values(ThrownRow { "RunTimeError", [] { runtime::Raise(runtime::ErrorNumber::Overflow); }, 6, "Overflow",
                                true },
                    ThrownRow { "StdException", [] { throw std::logic_error("boom"); }, 0, "boom", false },
                    ThrownRow { "OtherException", [] { throw 42; }, 0, "an exception that is no std::exception",
                                false }),
    [](const testing::TestParamInfo<ThrownRow>& row) { return std::string(row.param.name); });

// A null exception_ptr means that nothing was trapped, so the recorder must stay empty.
TEST_F(ErrorReportTest, ANullExceptionIsNotReported)
{
    runtime::ReportTrappedError(std::exception_ptr(), "nowhere");
    EXPECT_TRUE(m_recorder->Reports().empty());
}

// Four threads make 50 reports each, so 200 must arrive. A recorder that lost entries when two
// threads added at once would come out short.
TEST_F(ErrorReportTest, ReportsFromSeveralThreadsAreAllRecorded)
{
    constexpr int PerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < PerThread; ++i) {
                try {
                    throw std::runtime_error("from a worker");
                } catch (...) {
                    runtime::ReportTrappedError("a worker");
                }
            }
        });
    }
    ASSERT_TRUE(m_recorder->WaitForReports(4 * PerThread, kSafetyTimeout));
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_recorder->Reports().size(), 4u * PerThread);
}

// Each call returns what the call before it installed: first comes back when null is set, and null
// comes back when the original is restored. The test thereby leaves the service as it found it.
TEST(ErrorReportService, SettingReturnsThePreviousServiceAndNullIsTheDefault)
{
    const auto first = std::make_shared<RecordingErrorReport>();
    const auto original = runtime::SetErrorReportService(first);
    EXPECT_EQ(runtime::SetErrorReportService(nullptr), first);
    EXPECT_EQ(runtime::SetErrorReportService(original), nullptr);
}

TEST(ErrorReportService, WithNoneInstalledTheDefaultWritesOneLineToStandardError)
{
    const auto original = runtime::SetErrorReportService(nullptr);
    // Lives outside the inner block because the pipe closes with the capture. The line has to be
    // read out before that.
    std::string written;
    {
        const testpipe::StandardErrorCapture capture;
        try {
            runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall);
        } catch (...) {
            runtime::ReportTrappedError("the send worker");
        }
        // A line that does not come within the timeout becomes an empty string, so the comparison
        // below fails instead of reading an empty optional.
        written = capture.Captured().ReadLine(kSafetyTimeout).value_or("");
    }
    (void)runtime::SetErrorReportService(original);
    EXPECT_EQ(written, "Pondmark: an error left the send worker: Invalid procedure call or argument (run-time error 5)\n");
}

// A service whose own Report traps an error and reports it.
class ReportsItself final : public runtime::ErrorReportService {
public:
    void Report(const TrappedError&) noexcept override
    {
        // Counted before the nested report, so a nested report that came back to this service
        // would raise the count above 1.
        ++calls;
        try {
            throw std::runtime_error("the service failed");
        } catch (...) {
            runtime::ReportTrappedError("the service");
        }
    }
    int calls { 0 };
};

// The nested report must not enter the same service again, or Report would call itself without
// end. The outer report raises calls to 1, and the nested one goes to the default, which writes
// the line. That line therefore names "the service" and its error, not "a place" and "first".
TEST(ErrorReportService, AReportMadeInsideAServiceGoesToTheDefault)
{
    const auto service = std::make_shared<ReportsItself>();
    const auto original = runtime::SetErrorReportService(service);
    std::string written;
    {
        const testpipe::StandardErrorCapture capture;
        try {
            throw std::runtime_error("first");
        } catch (...) {
            runtime::ReportTrappedError("a place");
        }
        written = capture.Captured().ReadLine(kSafetyTimeout).value_or("");
    }
    (void)runtime::SetErrorReportService(original);
    EXPECT_EQ(service->calls, 1);
    EXPECT_EQ(written, "Pondmark: an error left the service: the service failed\n");
}

// The default's line for a description.
struct LineRow {
    const char* name;
    std::int32_t number;
    std::string description;
    std::string line;
};

class StandardLine : public testing::TestWithParam<LineRow> { };

// Calls the default service directly on a pipe, with no service installed and no redirection. The
// exception's own text is "x" while the row gives another description, so the expected lines also
// show that the description field is what gets written.
TEST_P(StandardLine, IsOneLineOfBoundedLength)
{
    const LineRow& row = GetParam();
    const testpipe::Pipe pipe;
    StandardErrorReport(pipe.Write()).Report(TrappedError { std::make_exception_ptr(std::runtime_error("x")), row.number,
                                                            row.description, "the send timer of window 0x1F" });
    const std::string written = pipe.ReadLine(kSafetyTimeout).value_or("");
    EXPECT_EQ(written, row.line);
    EXPECT_LE(written.size(), StandardErrorReport::kMostLineLength);
}

const std::string kLong(5000, 'd');

// Number 0 leaves out the run-time error suffix. In LongTextCut the description alone is shortened
// and the suffix stays whole: the prefix takes 55 characters, the dots 3, the suffix 19 and the
// newline 1, which leaves kMostLineLength - 78 for the d's and makes the line exactly as long as
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, StandardLine,
    testing::Values(
        LineRow { "RunTimeError", 13, "Type mismatch",
                  "Pondmark: an error left the send timer of window 0x1F: Type mismatch (run-time error 13)\n" },
        LineRow { "OtherError", 0, "boom", "Pondmark: an error left the send timer of window 0x1F: boom\n" },
        LineRow { "ControlCharactersAsBlanks", 0, "two\nlines\tand\x7F",
                  "Pondmark: an error left the send timer of window 0x1F: two lines and \n" },
        LineRow { "LongTextCut", 6, kLong,
                  "Pondmark: an error left the send timer of window 0x1F: " +
                      std::string(StandardErrorReport::kMostLineLength - 1 - 55 - 3 - 19, 'd') +
                      "... (run-time error 6)\n" }),
    [](const testing::TestParamInfo<LineRow>& row) { return std::string(row.param.name); });

// Both building the place and writing the line must work without operator new, since running out
// of memory is itself an error to report.
TEST(ErrorReportOutOfMemory, TheDefaultStillWritesItsLine)
{
    const auto original = runtime::SetErrorReportService(nullptr);
    std::string written;
    {
        const testpipe::StandardErrorCapture capture;
        try {
            throw std::bad_alloc();
        } catch (...) {
            // Starts only after the exception has been thrown and ends with the handler, so that
            // ReadLine, which returns a std::string, may allocate again.
            const testalloc::FailingAllocations failing;
            runtime::TrapPlace place;
            place.Text("CallBackWindow of a subscriber of window ").Hex(0x2A).Text(", message ").Decimal(1025);
            runtime::ReportTrappedError(place.View());
        }
        written = capture.Captured().ReadLine(kSafetyTimeout).value_or("");
    }
    (void)runtime::SetErrorReportService(original);
    EXPECT_EQ(written, "Pondmark: an error left CallBackWindow of a subscriber of window 0x2A, message 1025: std::bad_alloc\n");
}

// Recording needs memory, and here there is none. The report is lost, but no second exception may
// leave ReportTrappedError, which is called from inside a handler.
TEST_F(ErrorReportTest, ARecorderWithoutMemoryDropsTheReportAndThrowsNothing)
{
    try {
        throw std::runtime_error("no room to record");
    } catch (...) {
        const testalloc::FailingAllocations failing;
        runtime::ReportTrappedError("a place");
    }
    EXPECT_TRUE(m_recorder->Reports().empty());
}

// The place holds 160 characters. The 200 p's fill it, and the number and the hex value added
// afterwards must change nothing. The second place shows the same calls with room to spare: a
// negative decimal, and hex in capitals after 0x.
TEST(TrapPlaceText, ATooLongPlaceIsCutOff)
{
    runtime::TrapPlace place;
    place.Text(std::string(200, 'p')).Decimal(-7).Hex(0xABCDEF);
    EXPECT_EQ(place.View(), std::string(160, 'p'));
    runtime::TrapPlace numbers;
    numbers.Decimal(-7).Text(" ").Hex(0xABCDEF);
    EXPECT_EQ(numbers.View(), "-7 0xABCDEF");
}

}

}  // namespace pondmark
