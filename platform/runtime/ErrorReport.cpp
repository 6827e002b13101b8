#include "platform/runtime/ErrorReport.h"

#include "platform/runtime/RuntimeError.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <new>
#include <system_error>
#include <utility>

namespace pondmark {

namespace runtime {

namespace {

struct InstalledService {
    std::mutex mutex;
    std::shared_ptr<ErrorReportService> service;
};

InstalledService& Installed() noexcept
{
    // Never destroyed: the send pump's pooled threads may still report while the process
    // ends, after the statics have gone. Made in static storage, not on the heap: the first
    // report may come when no memory is left.
    alignas(InstalledService) static unsigned char storage[sizeof(InstalledService)];
    static InstalledService* const installed = new (storage) InstalledService;
    return *installed;
}

// Above 0 while this thread is inside a service's Report.
thread_local int t_reporting = 0;

constexpr std::string_view kNoStandardException = "an exception that is no std::exception";

struct Description {
    std::int32_t number { 0 };
    std::string_view text;
};

// Rethrows what the calling handler handles: a rethrow with `throw;` allocates nothing.
Description DescribeHandled() noexcept
{
    try {
        throw;
    } catch (const RuntimeError& error) {
        return { static_cast<std::int32_t>(error.Number()), error.what() };
    } catch (const std::exception& error) {
        return { 0, error.what() };
    } catch (...) {
        return { 0, kNoStandardException };
    }
}

std::shared_ptr<ErrorReportService> CurrentService() noexcept
{
    try {
        auto& installed = Installed();
        std::lock_guard lock(installed.mutex);
        return installed.service;
    } catch (...) {
        return nullptr;  // the lock could not be had: the default reports it
    }
}

void Deliver(const TrappedError& error) noexcept
{
    const std::shared_ptr<ErrorReportService> service = t_reporting == 0 ? CurrentService() : nullptr;
    if (!service) {
        StandardErrorReport().Report(error);
        return;
    }
    // Called outside the lock: a service may show a box, and wait, or install another.
    ++t_reporting;
    service->Report(error);
    --t_reporting;
}

}

std::shared_ptr<ErrorReportService> SetErrorReportService(std::shared_ptr<ErrorReportService> service)
{
    auto& installed = Installed();
    std::lock_guard lock(installed.mutex);
    return std::exchange(installed.service, std::move(service));
}

void ReportTrappedError(std::string_view where) noexcept
{
    const Description described = DescribeHandled();
    Deliver(TrappedError { std::current_exception(), described.number, described.text, where });
}

void ReportTrappedError(const std::exception_ptr& error, std::string_view where) noexcept
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (...) {
        ReportTrappedError(where);
    }
}

void RecordingErrorReport::Report(const TrappedError& error) noexcept
{
    try {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(
            RecordedError { error.exception, error.number, std::string(error.description), std::string(error.where) });
    } catch (...) {
        return;  // no memory for the record: the report is dropped, as the service promises
    }
    m_recorded.notify_all();
}

std::vector<RecordedError> RecordingErrorReport::Reports() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

bool RecordingErrorReport::WaitForReports(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_recorded.wait_for(lock, timeout, [&] { return m_reports.size() >= count; });
}

TrapPlace& TrapPlace::Text(std::string_view text) noexcept
{
    const std::size_t count = std::min(text.size(), m_text.size() - m_size);
    std::copy_n(text.data(), count, m_text.data() + m_size);
    m_size += count;
    return *this;
}

TrapPlace& TrapPlace::Decimal(std::int64_t value) noexcept
{
    std::array<char, 24> digits {};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return Text({ digits.data(), static_cast<std::size_t>(end - digits.data()) });
}

TrapPlace& TrapPlace::Hex(std::uint64_t value) noexcept
{
    std::array<char, 24> digits {};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    std::transform(digits.data(), end, digits.data(), [](char c) { return static_cast<char>(std::toupper(c)); });
    return Text("0x").Text({ digits.data(), static_cast<std::size_t>(end - digits.data()) });
}

}

}  // namespace pondmark
