/*
 * Tests that posix::RetryOnInterrupt repeats a call that fails with EINTR and hands back other
 * outcomes at once. The table cases feed it scripted answers and count the calls. The last test
 * interrupts a real ppoll: PendingSignal holds SIGUSR1 back until the wait lets it through, and
 * the handler then writes to the pipe being watched. The handler finds the pipe through a global,
 * which has to be set before the signal is raised and stay set until PendingSignal is gone.
 */
#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <vector>

namespace pondmark {

namespace {

// What one call answers: its result and, for a failure, errno.
struct Answer {
    int result;
    int error;
};

struct RetryCase {
    const char* name;
    // One answer per call, in order. A call beyond the last makes at() throw, so a retry too many
    // fails the test instead of looping.
    std::vector<Answer> answers;
    int result;
    int error;  // errno after the retry, for a failed result
    std::size_t calls;
};

void PrintTo(const RetryCase& retry, std::ostream* os)
{
    *os << retry.name;
}

class RetryAnswers : public testing::TestWithParam<RetryCase> { };

TEST_P(RetryAnswers, RetriesOnlyInterruptedCalls)
{
    const auto& retry = GetParam();
    std::size_t calls = 0;
    const int result = posix::RetryOnInterrupt([&] {
        const auto& answer = retry.answers.at(calls++);
        // Set for successes too, so the row { 0, EINTR } shows that the result decides and errno
        // alone causes no retry.
        errno = answer.error;
        return answer.result;
    });
    EXPECT_EQ(result, retry.result);
    EXPECT_EQ(calls, retry.calls);
    // errno has a meaning only after a failure, so successful rows leave it unchecked.
    if (result < 0) {
        EXPECT_EQ(errno, retry.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RetryAnswers, testing::Values(
    RetryCase { "success at once", { { 5, 0 } }, 5, 0, 1 },
    RetryCase { "zero is a success", { { 0, 0 } }, 0, 0, 1 },
    RetryCase { "zero is a success even with errno left at EINTR", { { 0, EINTR } }, 0, 0, 1 },
    RetryCase { "another failure at once", { { -1, EAGAIN } }, -1, EAGAIN, 1 },
    RetryCase { "interrupted, then success", { { -1, EINTR }, { -1, EINTR }, { 3, 0 } }, 3, 0, 3 },
    RetryCase { "interrupted, then another failure", { { -1, EINTR }, { -1, EBADF } }, -1, EBADF, 2 }));

// A real interruption: a signal pending before the wait is delivered inside it, so the first
// wait fails with EINTR; its handler makes the pipe readable, so the retried wait succeeds.
int g_wakeWrite = -1;

// Runs inside a signal handler, where only async-signal-safe calls such as write are allowed. One
// byte is enough to make the read end readable.
void WriteWake(int) noexcept
{
    const char byte = 'x';
    [[maybe_unused]] const auto written = ::write(g_wakeWrite, &byte, 1);
}

class PendingSignal {
public:
    // The signal is blocked before it is raised, so it stays pending; raised first, it would run
    // the handler here and leave nothing to interrupt the wait.
    PendingSignal()
    {
        struct sigaction action {};
        action.sa_handler = &WriteWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the wait must see the interruption
        ::sigaction(SIGUSR1, &action, &m_previousAction);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_previousMask);
        ::pthread_kill(::pthread_self(), SIGUSR1);
    }
    // A second object would restore the mask and the action twice.
    PendingSignal(const PendingSignal&) = delete;
    PendingSignal& operator=(const PendingSignal&) = delete;
    // The mask goes back before the action: if SIGUSR1 is still pending and the old mask lets it
    // in, it meets WriteWake and not the previous action, which by default ends the process.
    ~PendingSignal()
    {
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        ::sigaction(SIGUSR1, &m_previousAction, nullptr);
    }

    // This thread's mask with the signal let through, for the wait.
    [[nodiscard]] sigset_t Unblocked() const
    {
        // Starts from the mask saved before the block; the deletion matters when SIGUSR1 was
        // already blocked then.
        sigset_t mask = m_previousMask;
        sigdelset(&mask, SIGUSR1);
        return mask;
    }

private:
    struct sigaction m_previousAction {};
    sigset_t m_previousMask {};
};

TEST(RetryOnInterrupt, ARealSignalDuringAWaitIsRetriedThrough)
{
    int ends[2] = { -1, -1 };
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const posix::UniqueFd readEnd(ends[0]);
    const posix::UniqueFd writeEnd(ends[1]);
    g_wakeWrite = writeEnd.Get();

    std::vector<int> errors;
    int ready = 0;
    {
        const PendingSignal signal;
        const sigset_t unblocked = signal.Unblocked();
        ready = posix::RetryOnInterrupt([&] {
            pollfd watched { readEnd.Get(), POLLIN, 0 };
            // ppoll installs the mask and waits in one step. Unblocking first and polling
            // afterwards would let the handler run before the wait, and no EINTR would be seen.
            const int result = ::ppoll(&watched, 1, nullptr, &unblocked);
            errors.push_back(result < 0 ? errno : 0);
            return result;
        });
    }
    g_wakeWrite = -1;

    EXPECT_EQ(ready, 1);
    // One entry per round: the interrupted wait, then the successful one.
    EXPECT_EQ(errors, (std::vector<int> { EINTR, 0 }));
}

}

}  // namespace pondmark
