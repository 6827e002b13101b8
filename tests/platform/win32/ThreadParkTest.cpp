// How a pool thread waits for its next job: it spins on its wake word only while its recent
// wakes came soon, catches a wake during the spin without a system call on either side, sleeps
// once the spin has seen nothing, and after a long park (an idle program) or on a single
// processor does not spin at all.
//
// Each case drives one pool thread through a chain of parks: the next worker is set going from
// the park's own step (an observer on the parking thread), so that the wake comes exactly where
// the case says, and the parks read a clock of the test's own, so that which parks count as
// quick is the case's to say, never the machine's speed.

#include "platform/win32/ParkSpin_p.h"
#include "platform/win32/Thread.h"
#include "platform/win32/ThreadParkHooks_p.h"

#include "tests/support/SafetyTimeout.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace pondmark {

namespace win32 {
namespace {

using detail::ParkCounts;
using detail::ParkSpin;
using detail::ParkStep;
using std::chrono::nanoseconds;

constexpr DWORD kSafetyTimeoutMs = 30'000;

// When a park's wake comes.
enum class Wake {
    Quick,     // at once: no time passes on the test's clock
    Late,      // after the longest spin, though well before a long park: the thread sleeps first
    AfterLong  // after a long park: the program was idle
};

DWORD DoNothing(void*)
{
    return 0;
}

// Drives one pool thread through parks whose wakes come as `wakes` says, and gives one letter
// per park: 'S' slept at once, 's' caught its wake while it spun, 'x' spun, saw nothing, and
// slept. Before them comes a park that makes the thread forget its past (a long one), after
// them one that is left asleep.
class ParkChain {
public:
    explicit ParkChain(std::vector<Wake> wakes) : m_wakes(std::move(wakes))
    {
        // The first worker, which the test sets going, and one for each park to set going.
        for (std::size_t i = 0; i < m_wakes.size() + 2; ++i)
            m_workers.push_back(CreateThread(nullptr, 0, &DoNothing, nullptr, CREATE_SUSPENDED, nullptr));
        detail::SetParkTimeForTesting(m_now);
        detail::SetParkObserverForTesting([this](ParkStep step) { OnStep(step); });
    }
    ~ParkChain()
    {
        detail::SetParkObserverForTesting(nullptr);
        detail::SetParkTimeForTesting(std::nullopt);
        for (const HANDLE worker : m_workers) {
            // Those a failed chain never set going end at once.
            (void)TerminateThread(worker, 0);
            (void)WaitForSingleObject(worker, kSafetyTimeoutMs);
            (void)CloseHandle(worker);
        }
    }
    ParkChain(const ParkChain&) = delete;
    ParkChain& operator=(const ParkChain&) = delete;

    void Run()
    {
        for (const HANDLE worker : m_workers)
            ASSERT_NE(worker, 0);
        ASSERT_EQ(ResumeThread(m_workers.front()), 1u);
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_finished.wait_for(lock, testsupport::kSafetyTimeout, [this] { return m_done; }))
            << "parks so far: " << m_letters;
    }

    [[nodiscard]] std::string Letters()
    {
        const std::lock_guard lock(m_mutex);
        return m_letters;
    }
    // The futex calls of the chain's own parks and of their wakes.
    [[nodiscard]] ParkCounts Counts()
    {
        const std::lock_guard lock(m_mutex);
        return { m_after.spins - m_before.spins, m_after.sleeps - m_before.sleeps,
                 m_after.futexWaits - m_before.futexWaits, m_after.futexWakes - m_before.futexWakes };
    }

private:
    // On the parking thread, under the hook's lock.
    void OnStep(ParkStep step)
    {
        const std::lock_guard lock(m_mutex);
        if (m_done)
            return;
        const bool begins = !m_spun;  // the park's first step (a spin's end is its second)
        m_spun = step == ParkStep::Spins;
        const bool own = m_park >= 1 && m_park <= m_wakes.size();
        if (own && begins)
            m_letters += m_spun ? 's' : 'S';
        else if (own)
            m_letters.back() = 'x';
        if (m_park == 1 && begins)
            m_before = detail::ParkCountsForTesting();
        if (m_park == 0) {
            Advance(ParkSpin::kLongPark);
            SetNextGoing();
            return;
        }
        if (!own) {
            // The last park: a long time passes, which also ends a spin.
            m_after = detail::ParkCountsForTesting();
            Advance(ParkSpin::kLongPark);
            m_done = true;
            m_finished.notify_all();
            return;
        }
        switch (m_wakes[m_park - 1]) {
        case Wake::Quick:
            SetNextGoing();
            return;
        case Wake::AfterLong:
            Advance(ParkSpin::kLongPark);
            SetNextGoing();
            return;
        case Wake::Late:
            // Past the end of any spin: one under way sees it, and sleeps, and the wake comes then.
            if (begins)
                Advance(ParkSpin::kLongPark / 2);
            if (step == ParkStep::Sleeps)
                SetNextGoing();
            return;
        }
    }

    void Advance(nanoseconds by)
    {
        m_now += by;
        detail::SetParkTimeForTesting(m_now);
    }

    void SetNextGoing()
    {
        m_spun = false;
        ++m_park;
        EXPECT_EQ(ResumeThread(m_workers[m_park]), 1u);
    }

    const std::vector<Wake> m_wakes;
    std::vector<HANDLE> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    nanoseconds m_now { std::chrono::seconds(1) };
    std::size_t m_park { 0 };  // the park under way: 0 the forgetting one, then the wakes' own
    bool m_spun { false };     // the park under way has begun with a spin
    bool m_done { false };
    std::string m_letters;
    ParkCounts m_before;
    ParkCounts m_after;
};

std::vector<Wake> Repeated(Wake wake, std::size_t times, std::vector<Wake> then = {})
{
    std::vector<Wake> wakes(times, wake);
    wakes.insert(wakes.end(), then.begin(), then.end());
    return wakes;
}

// A stretch of parks with the same letter, `least` to `most` of them.
struct Stretch {
    char letter;
    std::size_t least;
    std::size_t most;
};
constexpr std::size_t kAny = 1000;

// Whether `letters` is made of these stretches, in this order.
bool Matches(const std::string& letters, const std::vector<Stretch>& stretches)
{
    std::size_t at = 0;
    for (const Stretch& stretch : stretches) {
        std::size_t count = 0;
        while (at < letters.size() && letters[at] == stretch.letter) {
            ++at;
            ++count;
        }
        if (count < stretch.least || count > stretch.most)
            return false;
    }
    return at == letters.size();
}

struct ChainCase {
    const char* name;
    std::vector<Wake> wakes;
    std::vector<Stretch> letters;
};

void PrintTo(const ChainCase& row, std::ostream* out)
{
    *out << row.name;
}

class ParkChainTest : public testing::TestWithParam<ChainCase> {
};

// Two dozen quick wakes are more than enough to start the spinning, whatever its weights; from
// the first spin on, every quick wake is caught by one.
const ChainCase kChains[] = {
    { "IdleThreadSleepsAtOnce", Repeated(Wake::AfterLong, 24), { { 'S', 24, 24 } } },
    { "LateWakesNeverStartASpin", Repeated(Wake::Late, 24), { { 'S', 24, 24 } } },
    { "QuickWakesAreCaughtBySpinning", Repeated(Wake::Quick, 24), { { 'S', 1, 16 }, { 's', 8, kAny } } },
    { "ASpinThatSeesNothingSleeps", Repeated(Wake::Quick, 24, { Wake::Late }),
      { { 'S', 1, 16 }, { 's', 8, kAny }, { 'x', 1, 1 } } },
    // The long park itself still spins (what came before said so), the next one does not.
    { "ALongParkEndsTheSpinning", Repeated(Wake::Quick, 24, { Wake::AfterLong, Wake::Quick }),
      { { 'S', 1, 16 }, { 's', 9, kAny }, { 'S', 1, 1 } } },
    { "QuickWakesAfterIdlenessStartItAgain", Repeated(Wake::AfterLong, 2, Repeated(Wake::Quick, 24)),
      { { 'S', 3, 18 }, { 's', 8, kAny } } },
};

TEST_P(ParkChainTest, Parks)
{
    if (!detail::SeveralProcessors())
        GTEST_SKIP() << "one processor: a park never spins (OnOneProcessorNoParkSpins)";
    const ChainCase& row = GetParam();
    ParkChain chain(row.wakes);
    chain.Run();
    const std::string letters = chain.Letters();
    EXPECT_TRUE(Matches(letters, row.letters)) << letters;
    // A park that slept took a system call to wake; a wake caught by a spin took none, and
    // neither did its park.
    std::uint64_t slept = 0;
    for (const char letter : letters)
        slept += letter == 's' ? 0 : 1;
    const ParkCounts counts = chain.Counts();
    EXPECT_EQ(counts.futexWakes, slept) << letters;
    EXPECT_LE(counts.futexWaits, slept) << letters;
}

INSTANTIATE_TEST_SUITE_P(Thread, ParkChainTest, testing::ValuesIn(kChains),
                         [](const testing::TestParamInfo<ChainCase>& row) { return std::string(row.param.name); });

// On one processor the waker would need the one that spins: quick wakes start no spin. The
// chain runs in a copy of this program started on a single processor.
TEST(ThreadPark, OnOneProcessorNoParkSpins)
{
    if (std::getenv("PONDMARK_PARK_ONE_PROCESSOR") != nullptr) {
        ASSERT_FALSE(detail::SeveralProcessors());
        ParkChain chain(Repeated(Wake::Quick, 24));
        chain.Run();
        EXPECT_EQ(chain.Letters(), std::string(24, 'S'));
        EXPECT_EQ(chain.Counts().spins, 0u);
        EXPECT_EQ(chain.Counts().futexWakes, 24u);
        return;
    }
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    std::size_t first = 0;
    while (!CPU_ISSET(first, &original))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // The copy inherits the processors of the thread that starts it.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args { self, "--gtest_filter=ThreadPark.OnOneProcessorNoParkSpins" };
    std::vector<std::string> environment { "PONDMARK_PARK_ONE_PROCESSOR=1" };
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> argp;
    for (auto& arg : args)
        argp.push_back(arg.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argp.data(), envp.data());
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy on one processor failed: " << status;
}

}
}

}  // namespace pondmark
