/*
 * Checks the event descriptor helpers on real descriptors: signals add up in the kernel's counter,
 * and one drain takes the whole count and leaves the descriptor unreadable. The same drain is also
 * tried on a timer descriptor and on a closed one.
 */
#include "platform/posix/EventFd.h"

#include <gtest/gtest.h>

#include <sys/timerfd.h>

#include <fcntl.h>
#include <poll.h>

#include <cstdint>
#include <ctime>
#include <thread>

namespace pondmark {

namespace {

// Whether the descriptor is readable now (a look, not a wait).
bool Readable(int fd)
{
    pollfd watched { fd, POLLIN, 0 };
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

void WaitReadable(int fd)
{
    // Waits without a limit, so a signal that never comes hangs the test.
    pollfd watched { fd, POLLIN, 0 };
    ASSERT_EQ(::poll(&watched, 1, -1), 1);
}

struct SignalCase {
    int signals;
    std::uint64_t drained;
    bool readableBeforeDrain;
};

class EventFdSignals : public testing::TestWithParam<SignalCase> { };

TEST_P(EventFdSignals, DrainTakesEverySignalAndLowersTheFlag)
{
    const auto& [signals, drained, readableBeforeDrain] = GetParam();
    const auto fd = posix::CreateEventFd();
    ASSERT_TRUE(fd.Valid());
    for (int i = 0; i < signals; ++i)
        posix::SignalEventFd(fd.Get());
    EXPECT_EQ(Readable(fd.Get()), readableBeforeDrain);
    // Reading an eventfd returns the sum and resets it to 0, so 100 signals come back as one 100.
    EXPECT_EQ(posix::DrainEventFd(fd.Get()), drained);
    EXPECT_FALSE(Readable(fd.Get()));
    // A second drain finds nothing and does not wait.
    EXPECT_EQ(posix::DrainEventFd(fd.Get()), 0U);
}

INSTANTIATE_TEST_SUITE_P(Counts, EventFdSignals, testing::Values(
    SignalCase { 0, 0, false },
    SignalCase { 1, 1, true },
    SignalCase { 2, 2, true },
    SignalCase { 100, 100, true }));

TEST(EventFd, IsNonBlockingAndClosedOnExec)
{
    const auto fd = posix::CreateEventFd();
    ASSERT_TRUE(fd.Valid());
    // O_NONBLOCK is a file status flag and FD_CLOEXEC a descriptor flag, hence the two different
    // queries.
    EXPECT_NE(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(EventFd, ASignalFromAnotherThreadWakesTheWaiter)
{
    const auto fd = posix::CreateEventFd();
    ASSERT_TRUE(fd.Valid());
    std::thread signaller([&fd] { posix::SignalEventFd(fd.Get()); });
    // The order of the threads does not matter: a signal sent before the poll stays in the
    // counter.
    WaitReadable(fd.Get());
    signaller.join();
    EXPECT_EQ(posix::DrainEventFd(fd.Get()), 1U);
    EXPECT_FALSE(Readable(fd.Get()));
}

TEST(EventFd, DrainsATimerFdsExpirations)
{
    const posix::UniqueFd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    ASSERT_TRUE(timer.Valid());
    // An absolute time long past: the timer expires once, at once.
    itimerspec past {};
    // One nanosecond, not zero, because an all-zero it_value disarms the timer. The interval stays
    // zero, so it does not repeat.
    past.it_value.tv_nsec = 1;
    ASSERT_EQ(::timerfd_settime(timer.Get(), TFD_TIMER_ABSTIME, &past, nullptr), 0);
    WaitReadable(timer.Get());
    // A timerfd is read as a 64-bit count of expirations, the same form as an eventfd's counter.
    EXPECT_EQ(posix::DrainEventFd(timer.Get()), 1U);
    EXPECT_FALSE(Readable(timer.Get()));
}

TEST(EventFd, DrainOfAClosedDescriptorFindsNothing)
{
    int number = -1;
    {
        const auto fd = posix::CreateEventFd();
        ASSERT_TRUE(fd.Valid());
        number = fd.Get();
    }
    // The owner closed the descriptor at the end of the block, so the read fails, and that must
    // count as 0 signals.
    EXPECT_EQ(posix::DrainEventFd(number), 0U);
}

}

}  // namespace pondmark
