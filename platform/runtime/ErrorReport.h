#pragma once

// The error report service: where an error goes that an operation traps because it may not let
// it pass. No exception leaves a window procedure, a timer procedure or a thread procedure, and
// no subscriber's error leaves the router's dispatch; what they trap is reported here rather
// than dropped, as a Windows program's untrapped errors reach its exception filter
// (Application.ThreadException) and Qt's warnings its message handler.
//
// The service is installable and process-wide, like the message box service. The default
// (StandardErrorReport) writes one line to standard error; a program may install its own (to
// show a box, to log, to end), and tests install RecordingErrorReport.
//
// Threads: a report is made on the thread that trapped the error (the window's thread, the
// send pump's worker), and reports on several threads may be under way at once, so a service
// must be thread-safe. A report never throws: Report is noexcept, and a service that cannot do
// its work drops the report. A report that a service's own Report makes (on the same thread)
// goes to the default, so that a failing service cannot report itself without end.

#include "platform/Export.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pondmark {

namespace runtime {

// One trapped error, as a service is given it. The views are good for the Report call only.
struct TrappedError {
    // What was thrown; never null.
    std::exception_ptr exception;
    // A run-time error's number (RuntimeError::Number), 0 for any other exception.
    std::int32_t number { 0 };
    // Its what(), or a fixed text for an exception that is no std::exception.
    std::string_view description;
    // Where it was trapped: "CallBackWindow of a subscriber of window 0x10001, message 1025".
    std::string_view where;
};

class PONDMARK_EXPORT ErrorReportService {
public:
    virtual ~ErrorReportService() = default;
    virtual void Report(const TrappedError& error) noexcept = 0;
};

// Installs the process-wide service and returns the previous one. Null puts the default back,
// and the default is returned as null.
PONDMARK_EXPORT std::shared_ptr<ErrorReportService> SetErrorReportService(std::shared_ptr<ErrorReportService> service);

// Reports the exception that the calling catch handler is handling, trapped at `where`. Call
// it from inside a catch handler only. Makes no allocation of its own.
PONDMARK_EXPORT void ReportTrappedError(std::string_view where) noexcept;
// Reports `error` (a null one is not reported), trapped at `where`.
PONDMARK_EXPORT void ReportTrappedError(const std::exception_ptr& error, std::string_view where) noexcept;

// The default: one line, "Pondmark: an error left WHERE: DESCRIPTION", with " (run-time error
// N)" after a run-time error's description, cut to at most kMostLineLength bytes, its control
// characters shown as blanks. The line is made without allocating (so out of memory it is
// still written) and written with one write, made only when the stream can take it at once:
// a stream that is stalled (a full pipe that nobody reads) or has no reader loses the line,
// and the reporting thread never waits for it. A stream without a reader raises no SIGPIPE.
// On Windows, where a pipe's room cannot be told beforehand and a console holds its writers
// while the user selects in it, a line for either goes to the report's own writer thread
// through a queue of 16 lines; a line that finds the queue full (its stream stalled) is lost.
// A file on a disk is written at once, there as here.
class PONDMARK_EXPORT StandardErrorReport final : public ErrorReportService {
public:
    // Below the size that a pipe writes whole, so that lines of several threads never mix.
    static constexpr std::size_t kMostLineLength = 1024;

    // Writes to `fd` (standard error by default; on Windows a C run-time descriptor), which
    // it does not own.
    explicit StandardErrorReport(int fd = 2) noexcept : m_fd(fd) { }
    void Report(const TrappedError& error) noexcept override;

private:
    int m_fd;
};

// A report as RecordingErrorReport keeps it.
struct RecordedError {
    std::exception_ptr exception;
    std::int32_t number { 0 };
    std::string description;
    std::string where;
};

// Records every report (one it has no memory for is dropped); thread-safe.
class PONDMARK_EXPORT RecordingErrorReport final : public ErrorReportService {
public:
    void Report(const TrappedError& error) noexcept override;
    [[nodiscard]] std::vector<RecordedError> Reports() const;
    // Waits until at least `count` reports have been recorded (made on a worker thread), or
    // until `timeout` passes; true when they have.
    [[nodiscard]] bool WaitForReports(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::vector<RecordedError> m_reports;
};

// The text of a place, made in a fixed buffer so that a report can name its place out of
// memory too. What does not fit is cut off.
class PONDMARK_EXPORT TrapPlace {
public:
    TrapPlace& Text(std::string_view text) noexcept;
    TrapPlace& Decimal(std::int64_t value) noexcept;
    // "0x" and the value in hexadecimal capitals.
    TrapPlace& Hex(std::uint64_t value) noexcept;
    [[nodiscard]] std::string_view View() const noexcept { return { m_text.data(), m_size }; }

private:
    std::array<char, 160> m_text {};
    std::size_t m_size { 0 };
};

}

}  // namespace pondmark
