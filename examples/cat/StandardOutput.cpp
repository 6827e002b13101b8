#include "examples/cat/StandardOutput.h"

#include <cerrno>

namespace pondmark {

namespace example {

StandardOutput::StandardOutput(const ExampleWindow& window, win32::UINT roomMessage)
    : m_window(window)
    , m_roomMessage(roomMessage)
{
    if (!m_writer.Watchable())
        return;  // a file on a disk never keeps its writer waiting for a reader
    // As with standard input: created with its events, so that a refused descriptor gives no
    // watch, and disarmed before the loop could run the callback.
    m_watch = StreamWatch::Create(window.Handle(), m_writer.Fd(), kStreamWritable, [this](std::uint32_t) {
        m_watch->SetEvents(0);
        m_window.Post(m_roomMessage);
    });
    if (m_watch)
        m_watch->SetEvents(0);
    else
        m_writer.Unwatchable();  // nothing could tell when a non-blocking write may go on
}

ssize_t StandardOutput::WriteSome(std::span<const std::uint8_t> bytes) const
{
    return m_writer.WriteSome(bytes.data(), bytes.size());
}

void StandardOutput::WaitUnwatched() const
{
    // Someone else made a descriptor that the queue cannot watch non-blocking: wait for room
    // here rather than spin.
    WaitForRoom(m_writer);
}

bool StandardOutput::Write(std::span<const std::uint8_t> bytes)
{
    if (m_failed)
        return false;
    if (!m_waiting.empty()) {
        // Behind what waits, which goes first once there is room.
        m_waiting.insert(m_waiting.end(), bytes.begin(), bytes.end());
        return true;
    }
    while (!bytes.empty()) {
        const ssize_t written = WriteSome(bytes);
        if (written < 0 && errno == EAGAIN && !m_watch) {
            WaitUnwatched();
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            m_waiting.assign(bytes.begin(), bytes.end());
            m_waitingFrom = 0;
            m_watch->SetEvents(kStreamWritable);
            return true;
        }
        if (written < 0) {
            m_failed = true;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool StandardOutput::Flush()
{
    if (m_failed)
        return false;
    while (m_waitingFrom < m_waiting.size()) {
        const std::span<const std::uint8_t> rest(m_waiting.data() + m_waitingFrom, m_waiting.size() - m_waitingFrom);
        const ssize_t written = WriteSome(rest);
        if (written < 0 && errno == EAGAIN && !m_watch) {
            WaitUnwatched();
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            m_watch->SetEvents(kStreamWritable);
            return true;
        }
        if (written < 0) {
            m_failed = true;
            m_waiting.clear();
            return false;
        }
        m_waitingFrom += static_cast<std::size_t>(written);
    }
    m_waiting.clear();
    m_waitingFrom = 0;
    return true;
}

}

}  // namespace pondmark
