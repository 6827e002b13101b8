// A listening component that runs out of file descriptors while accepting, in a child process
// with a low RLIMIT_NOFILE: the failure is reported, without a flood of errors or a busy loop,
// and accepting resumes once descriptors are free again.

#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that the child runs with this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace pondmark {

using namespace reliability;

namespace {

// Owns the child process and this side's ends of the two pipes to its standard input and output.
// Commands and answers alternate, one line each. After a failed start m_pid stays -1, which keeps
// the destructor from waiting or killing.
class AcceptChild {
public:
    AcceptChild()
    {
        int in[2];
        int out[2];
        // Close-on-exec keeps the raw pipe ends out of the child; only the copies made by dup2
        // below survive. Otherwise the child would hold the write end of its own input and never
        // see it end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char program[] = PONDMARK_ACCEPT_CHILD;
        char* argv[] = { program, nullptr };
        if (posix_spawn(&m_pid, program, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends are closed here, so that a read of its output reports the end once the
        // child is gone.
        close(in[0]);
        close(out[1]);
        m_in = Fd(in[1]);
        m_out = Fd(out[0]);
    }
    ~AcceptChild()
    {
        // Ends the child's command loop. A child that has not exited by the next check is killed
        // and then reaped, so the destructor neither hangs nor leaves a zombie.
        m_in.Reset();
        if (m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                (void)kill(m_pid, SIGKILL);
                (void)waitpid(m_pid, &status, 0);
            }
        }
    }
    AcceptChild(const AcceptChild&) = delete;
    AcceptChild& operator=(const AcceptChild&) = delete;

    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        // A failed ASSERT leaves only Send, not the test that called it; the missing answer then
        // fails there.
        ASSERT_EQ(write(m_in.Get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // The child's next line, split into words; empty when it said nothing in time.
    std::vector<std::string> Answer()
    {
        // Ten seconds more than the bound the child puts on its own wait in "go", so that its
        // report of a failure still arrives.
        const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout + std::chrono::seconds(10);
        while (m_buffer.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd p { m_out.Get(), POLLIN, 0 };
            // A timeout and an interrupted poll both go back to the deadline check at the top.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[256];
            const ssize_t got = read(m_out.Get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return {};
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
        const auto end = m_buffer.find('\n');
        std::istringstream line(m_buffer.substr(0, end));
        // Removes just the line taken; bytes behind its newline stay for the next Answer.
        m_buffer.erase(0, end + 1);
        std::vector<std::string> words;
        for (std::string word; line >> word;)
            words.push_back(word);
        return words;
    }

private:
    pid_t m_pid { -1 };
    Fd m_in;
    Fd m_out;
    std::string m_buffer;
};

TEST(DescriptorExhaustion, ReportedWithoutAFloodAndAcceptingResumesOnceDescriptorsAreFree)
{
    if (SanitizerBuild())
        GTEST_SKIP() << "the sanitizers' run-times need descriptors of their own (UBSan probes memory through a "
                        "pipe), so an exhausted table gives them false reports";
    AcceptChild child;
    // Comes only after the child has taken every descriptor, so any connection made from here on
    // meets a full table.
    const auto listening = child.Answer();
    ASSERT_EQ(listening.size(), 2u);
    ASSERT_EQ(listening[0], "port");
    const auto port = static_cast<std::uint16_t>(std::stoul(listening[1]));

    // The handshake completes in the child's kernel; only its accept lacks a descriptor.
    Fd first = ConnectPeer(port);
    ASSERT_TRUE(first.Valid());
    child.Send("go");
    const auto exhausted = child.Answer();
    // For example "exhausted 1/10024 1 12 0 1": one error numbered 10024 (WSAEMFILE), an idle
    // queue, 12 messages, no request, and something reported.
    ASSERT_EQ(exhausted.size(), 6u);
    EXPECT_EQ(exhausted[5], "1") << "nothing was reported while no descriptor was free";
    EXPECT_EQ(exhausted[1], "1/10024") << "errors/first number while no descriptor was free";
    EXPECT_EQ(exhausted[2], "1") << "the queue never went idle: " << exhausted[3] << " messages dispatched";
    EXPECT_EQ(exhausted[4], "0");

    child.Send("free");
    const auto resumed = child.Answer();
    ASSERT_EQ(resumed.size(), 3u);
    EXPECT_EQ(resumed[1], "1") << "the waiting connection was never offered once descriptors were free";

    Fd second = ConnectPeer(port);
    ASSERT_TRUE(second.Valid());
    child.Send("new");
    const auto accepted = child.Answer();
    ASSERT_EQ(accepted.size(), 3u);
    // The child's counts run from its start, so the first connection and this one make 2.
    EXPECT_EQ(accepted[1], "2") << "a new connection was not offered";
    // The error text is cumulative too; being equal to the earlier one, it shows that recovery
    // added no error.
    EXPECT_EQ(accepted[2], exhausted[1]) << "errors reported after descriptors were free again";
}

}

}  // namespace pondmark
