/*
 * Turns each event of a socket component into a line of text, and keeps beside it the values a
 * test may ask for. Values are stored under the mutex, then the test's hook runs with the mutex
 * released, then Add logs the event and wakes the waiting thread. A hook may therefore call the
 * recorder's readers, and one that throws leaves its event out of the log. The readers return
 * copies, so events can go on meanwhile.
 */
#include "tests/support/EventRecorder.h"

#include "tests/support/QueuePump.h"

#include <algorithm>
#include <utility>

namespace pondmark {

namespace testsupport {

void EventRecorder::Add(std::string entry)
{
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(entry));
    }
    // After the lock is released, so that the woken thread does not run into the mutex still held
    // here.
    Wake();
}

void EventRecorder::Connect()
{
    if (onConnect)
        onConnect();
    Add("Connect");
}

void EventRecorder::DisConnect()
{
    {
        std::lock_guard lock(m_mutex);
        m_stateSeenByDisConnect = component ? component->State() : -1;
        // Negative means not yet set, so only the first DisConnect fills it. With a last
        // DataArrival of 11 it becomes 11; with none, max(-1, 0) gives 0. The state above is
        // overwritten each time.
        if (m_bytesTotalAtDisConnect < 0)
            m_bytesTotalAtDisConnect = std::max(m_lastDataArrival, 0);
    }
    if (onDisConnect)
        onDisConnect();
    Add("DisConnect");
}

void EventRecorder::Error(std::int16_t& number, std::u16string& Description, std::int32_t& Scode,
                          std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
                          [[maybe_unused]] std::int32_t& HelpContext, runtime::Boolean& CancelDisplay)
{
    {
        std::lock_guard lock(m_mutex);
        // Copied before the hook, which gets Description by reference and may change it.
        m_errors.push_back(ErrorReport { number, Description, component ? component->State() : -1 });
    }
    const std::int16_t reported = number;
    if (onError)
        onError(reported, CancelDisplay, Description, Source, Scode);
    Add("Error " + std::to_string(reported));
}

void EventRecorder::ConnectionRequest(std::intptr_t requestID)
{
    if (onConnectionRequest)
        onConnectionRequest(requestID);
    Add("ConnectionRequest");
}

void EventRecorder::DataArrival(std::int32_t bytesTotal)
{
    {
        std::lock_guard lock(m_mutex);
        // Stored before the hook runs, so a hook that asks for LastDataArrival gets the current
        // event's value.
        m_lastDataArrival = bytesTotal;
    }
    if (onDataArrival)
        onDataArrival(bytesTotal);
    Add("DataArrival " + std::to_string(bytesTotal));
}

void EventRecorder::SendComplete()
{
    if (onSendComplete)
        onSendComplete();
    Add("SendComplete");
}

void EventRecorder::SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining)
{
    if (onSendProgress)
        onSendProgress(bytesSent, bytesRemaining);
    Add("SendProgress " + std::to_string(bytesSent) + " " + std::to_string(bytesRemaining));
}

std::vector<std::string> EventRecorder::Log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

// Matches by prefix, so "Connect" also counts "ConnectionRequest", but not "DisConnect".
std::size_t EventRecorder::Count(std::string_view prefix) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_log.begin(), m_log.end(), [&](const std::string& entry) { return entry.starts_with(prefix); }));
}

std::vector<ErrorReport> EventRecorder::Errors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

std::vector<std::int16_t> EventRecorder::ErrorNumbers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::int16_t> numbers;
    for (const auto& report : m_errors)
        numbers.push_back(report.number);
    return numbers;
}

std::int32_t EventRecorder::LastDataArrival() const
{
    std::lock_guard lock(m_mutex);
    return m_lastDataArrival;
}

std::int32_t EventRecorder::BytesTotalAtDisConnect() const
{
    std::lock_guard lock(m_mutex);
    return m_bytesTotalAtDisConnect;
}

std::int32_t EventRecorder::StateSeenByDisConnect() const
{
    std::lock_guard lock(m_mutex);
    return m_stateSeenByDisConnect;
}

}

}  // namespace pondmark
