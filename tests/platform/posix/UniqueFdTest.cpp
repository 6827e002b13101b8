#include "platform/posix/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pondmark {

namespace {

// A pipe's read end, watched through its write end: once every read end is closed, a write
// fails with EPIPE, which tells that the descriptor was really closed.
struct Pipe {
    posix::UniqueFd read;
    posix::UniqueFd write;
};

Pipe MakePipe()
{
    int ends[2] = { -1, -1 };
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return {};
    return { posix::UniqueFd(ends[0]), posix::UniqueFd(ends[1]) };
}

bool ReadEndOpen(const Pipe& pipe)
{
    const char byte = 'x';
    return ::write(pipe.write.Get(), &byte, 1) == 1;
}

// A write to a pipe with no read end raises SIGPIPE, which would end the test.
class UniqueFdTest : public testing::Test {
protected:
    void SetUp() override { m_previous = ::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { ::signal(SIGPIPE, m_previous); }

private:
    sighandler_t m_previous { SIG_DFL };
};

TEST_F(UniqueFdTest, ClosesWhenItGoes)
{
    auto pipe = MakePipe();
    ASSERT_TRUE(pipe.read.Valid() && pipe.write.Valid());
    {
        const posix::UniqueFd owner = std::move(pipe.read);
        EXPECT_FALSE(pipe.read.Valid());
        EXPECT_TRUE(ReadEndOpen(pipe));
    }
    EXPECT_FALSE(ReadEndOpen(pipe));
    EXPECT_EQ(errno, EPIPE);
}

TEST_F(UniqueFdTest, ResetClosesTheOldAndKeepsTheNew)
{
    auto first = MakePipe();
    auto second = MakePipe();
    ASSERT_TRUE(first.read.Valid() && second.read.Valid());
    posix::UniqueFd owner = std::move(first.read);
    // The owner's copy is then the second pipe's only read end.
    owner.Reset(::dup(second.read.Get()));
    second.read.Reset();
    EXPECT_FALSE(ReadEndOpen(first));
    EXPECT_TRUE(ReadEndOpen(second));
}

TEST_F(UniqueFdTest, MoveAssignmentClosesWhatItHeld)
{
    auto first = MakePipe();
    auto second = MakePipe();
    ASSERT_TRUE(first.read.Valid() && second.read.Valid());
    posix::UniqueFd owner = std::move(first.read);
    owner = std::move(second.read);
    EXPECT_FALSE(ReadEndOpen(first));
    EXPECT_TRUE(ReadEndOpen(second));
    EXPECT_FALSE(second.read.Valid());
    owner.Reset();
    EXPECT_FALSE(owner.Valid());
    EXPECT_FALSE(ReadEndOpen(second));
}

}

}  // namespace pondmark
