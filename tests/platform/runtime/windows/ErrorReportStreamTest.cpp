// The default report on Windows against streams that cannot take its line at once: lines for a
// pipe or a console wait in the report's own queue, written by a thread of its own; a file on
// a disk has its line before Report returns.

#include "platform/runtime/ErrorReport.h"
#include "tests/platform/runtime/TestPipe.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>

namespace pondmark {

namespace {

using runtime::StandardErrorReport;
using runtime::TrappedError;
using namespace std::chrono_literals;

constexpr auto kSafetyTimeout = 60s;
// The lines that the report's queue holds for a stream that takes none.
constexpr int kQueued = 16;

void ReportTo(int fd, const std::string& description)
{
    StandardErrorReport(fd).Report(
        TrappedError { std::make_exception_ptr(std::runtime_error("x")), 0, description, "a stream" });
}

std::string LineOf(const std::string& description)
{
    return "Pondmark: an error left a stream: " + description + "\n";
}

TEST(StandardErrorReportStream, AFullPipeHoldsNoReportAndLinesBeyondTheQueueAreLost)
{
    testpipe::Pipe pipe;
    pipe.Fill();
    auto reported = std::async(std::launch::async, [&pipe] {
        for (int i = 0; i < kQueued + 4; ++i)
            ReportTo(pipe.Write(), "line " + std::to_string(i));
    });
    const bool returned = reported.wait_for(kSafetyTimeout) == std::future_status::ready;
    std::string read = pipe.Drain();  // also frees a report that hangs, so the test can end
    reported.get();
    ASSERT_TRUE(returned) << "the report waited for a stalled stream";

    // The queued lines come in order once the pipe drains, behind the filling.
    std::string expected;
    for (int i = 0; i < kQueued; ++i)
        expected += LineOf("line " + std::to_string(i));
    const auto lines = [&read] {
        const auto first = read.find("Pondmark");
        return first == std::string::npos ? std::string() : read.substr(first);
    };
    while (lines().size() < expected.size()) {
        const auto line = pipe.ReadLine(kSafetyTimeout);
        if (!line)
            break;
        read += *line;
    }
    EXPECT_EQ(lines(), expected);
    // Those that found the queue full were lost; the next line comes after the queued ones.
    ReportTo(pipe.Write(), "kept");
    EXPECT_EQ(pipe.ReadLine(kSafetyTimeout).value_or("nothing"), LineOf("kept"));
}

TEST(StandardErrorReportStream, AStreamWithoutAReaderLosesItsLineAndHoldsNoOtherStream)
{
    {
        testpipe::Pipe closed;
        closed.CloseRead();
        ReportTo(closed.Write(), "nobody reads");
    }
    const testpipe::Pipe pipe;
    ReportTo(pipe.Write(), "read");
    EXPECT_EQ(pipe.ReadLine(kSafetyTimeout).value_or("nothing"), LineOf("read"));
}

TEST(StandardErrorReportStream, AFileOnADiskHasTheLineWhenTheReportReturns)
{
    wchar_t directory[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, directory), 0u);
    ASSERT_NE(GetTempFileNameW(directory, L"pmk", 0, path), 0u);
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_BINARY);
    ASSERT_GE(fd, 0);
    ReportTo(fd, "on the disk");
    char buffer[256] = {};
    DWORD got = 0;
    (void)SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), LineOf("on the disk"));
    (void)_close(fd);
}

}

}  // namespace pondmark
