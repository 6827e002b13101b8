// The default error report: one line on standard error that never holds the reporting thread.

#include "platform/runtime/ErrorReport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <unistd.h>

namespace runtime {

namespace {

constexpr std::string_view kEllipsis = "...";

// A line in a fixed buffer; the newline always fits.
class Line {
public:
    // Appends `text`, its control characters as blanks, leaving at least `keep` bytes free
    // after it (and the newline); what does not fit is cut off and shown by an ellipsis.
    void Append(std::string_view text, std::size_t keep = 0) noexcept
    {
        const std::size_t room = Room() > keep ? Room() - keep : 0;
        const bool cut = text.size() > room;
        const std::size_t count = cut ? (room > kEllipsis.size() ? room - kEllipsis.size() : 0) : text.size();
        for (const char c : text.substr(0, count))
            m_text[m_size++] = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
        if (cut) {
            for (const char c : kEllipsis.substr(0, room - count))
                m_text[m_size++] = c;
        }
    }
    [[nodiscard]] std::string_view Finish() noexcept
    {
        m_text[m_size++] = '\n';
        return { m_text.data(), m_size };
    }

private:
    [[nodiscard]] std::size_t Room() const noexcept { return m_text.size() - 1 - m_size; }

    std::array<char, StandardErrorReport::kMostLineLength> m_text {};
    std::size_t m_size { 0 };
};

// " (run-time error N)", or nothing for another exception.
class NumberSuffix {
public:
    explicit NumberSuffix(std::int32_t number) noexcept
    {
        if (number == 0)
            return;
        constexpr std::string_view head = " (run-time error ";
        std::copy(head.begin(), head.end(), m_text.begin());
        char* end = std::to_chars(m_text.data() + head.size(), m_text.data() + m_text.size() - 1, number).ptr;
        *end++ = ')';
        m_size = static_cast<std::size_t>(end - m_text.data());
    }
    [[nodiscard]] std::string_view View() const noexcept { return { m_text.data(), m_size }; }

private:
    std::array<char, 40> m_text {};
    std::size_t m_size { 0 };
};

// Whether `fd` takes a write at once: a full pipe, or one without a reader, does not.
[[nodiscard]] bool TakesAWriteNow(int fd) noexcept
{
    pollfd watched { fd, POLLOUT, 0 };
    int ready = 0;
    do {
        ready = poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (watched.revents & POLLOUT) != 0 && (watched.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// One write, with SIGPIPE held off: a reader that went after the look above must not end the
// program that only wanted to report.
void WriteOnce(int fd, std::string_view line) noexcept
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0)
        return;
    sigset_t pending;
    sigemptyset(&pending);
    const bool pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = 0;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE && !pendingBefore) {
        // The write raised SIGPIPE for this thread: take it back before the mask goes.
        const timespec none {};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    (void)pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}

void StandardErrorReport::Report(const TrappedError& error) noexcept
{
    const NumberSuffix suffix(error.number);
    Line line;
    line.Append("Pondmark: an error left ");
    line.Append(error.where, suffix.View().size() + 2);
    line.Append(": ", suffix.View().size());
    line.Append(error.description, suffix.View().size());
    line.Append(suffix.View());
    const std::string_view text = line.Finish();
    if (TakesAWriteNow(m_fd))
        WriteOnce(m_fd, text);
}

}
