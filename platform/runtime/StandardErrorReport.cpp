// The default error report: one line on standard error that never holds the reporting thread.

#include "platform/runtime/ErrorReport.h"

#include "platform/runtime/ReportLine_p.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <unistd.h>

namespace pondmark {

namespace runtime {

namespace {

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
    detail::ReportLine line;
    const std::string_view text = line.Make(error);
    if (TakesAWriteNow(m_fd))
        WriteOnce(m_fd, text);
}

}

}  // namespace pondmark
