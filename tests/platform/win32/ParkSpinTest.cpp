// The rule that decides whether a parking pool thread spins, and how long: from the history of
// its wakes, each row a history and what the next park does.

#include "platform/win32/ParkSpin_p.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pondmark {

namespace win32::detail {
namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds kQuick = ParkSpin::kLimit / 8;
constexpr nanoseconds kSlow = ParkSpin::kLimit * 2;  // beyond any reach that spins

std::vector<nanoseconds> Times(std::size_t count, std::vector<nanoseconds> parks, std::vector<nanoseconds> then = {})
{
    std::vector<nanoseconds> all;
    for (std::size_t i = 0; i < count; ++i)
        all.insert(all.end(), parks.begin(), parks.end());
    all.insert(all.end(), then.begin(), then.end());
    return all;
}

std::vector<nanoseconds> Times(std::size_t count, nanoseconds parked, std::vector<nanoseconds> then = {})
{
    return Times(count, std::vector<nanoseconds> { parked }, std::move(then));
}

enum class Next {
    Sleeps,                 // no spin at all
    SpinsAsLongAsWakesTake, // a spin longer than the wakes have been taking, within the limit
    SpinsToTheLimit,
};

struct Row {
    const char* name;
    bool severalProcessors;
    std::vector<nanoseconds> parks;  // how long each park waited for its wake, oldest first
    Next next;
    nanoseconds wakesTake { 0 };  // for SpinsAsLongAsWakesTake
    bool neverSpins { false };    // not at any point of the history either
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class ParkSpinTest : public testing::TestWithParam<Row> {
};

// A few dozen parks are plenty for the rule to make up its mind, whatever its weights.
const Row kRows[] = {
    { "ANewThreadSleeps", true, {}, Next::Sleeps },
    { "OneQuickWakeIsNoEvidence", true, { kQuick }, Next::Sleeps },
    { "QuickWakesStartASpin", true, Times(24, kQuick), Next::SpinsAsLongAsWakesTake, kQuick },
    { "WakesOfAThirdOfTheLimitSpinToIt", true, Times(24, ParkSpin::kLimit / 3), Next::SpinsToTheLimit },
    { "LongerWakesNeverSpin", true, Times(24, ParkSpin::kLimit / 2), Next::Sleeps, {}, true },
    { "VeryQuickWakesStillSpinAFewRounds", true, Times(24, nanoseconds::zero()), Next::SpinsAsLongAsWakesTake,
      ParkSpin::kShortest / 2 },
    { "SlowWakesNeverSpin", true, Times(48, kSlow), Next::Sleeps, {}, true },
    { "EveryOtherSlowNeverSpins", true, Times(24, { kQuick, kSlow }), Next::Sleeps, {}, true },
    { "OneSlowWakeDoesNotStopIt", true, Times(24, kQuick, { kSlow }), Next::SpinsAsLongAsWakesTake, kQuick },
    { "SeveralSlowWakesStopIt", true, Times(24, kQuick, Times(4, kSlow)), Next::Sleeps },
    { "ALongParkStopsIt", true, Times(24, kQuick, { ParkSpin::kLongPark }), Next::Sleeps },
    { "AfterALongParkQuickWakesStartItAgain", true, Times(24, kQuick, Times(1, ParkSpin::kLongPark, Times(24, kQuick))),
      Next::SpinsAsLongAsWakesTake, kQuick },
    { "OneProcessorNeverSpins", false, Times(48, kQuick), Next::Sleeps, {}, true },
};

TEST_P(ParkSpinTest, NextPark)
{
    const Row& row = GetParam();
    ParkSpin spin(row.severalProcessors);
    for (const nanoseconds parked : row.parks) {
        EXPECT_LE(spin.Budget(), ParkSpin::kLimit);
        if (row.neverSpins) {
            EXPECT_EQ(spin.Budget(), nanoseconds::zero());
        }
        spin.Woken(parked);
    }
    const nanoseconds budget = spin.Budget();
    switch (row.next) {
    case Next::Sleeps:
        EXPECT_EQ(budget, nanoseconds::zero());
        break;
    case Next::SpinsAsLongAsWakesTake:
        EXPECT_GT(budget, row.wakesTake);
        EXPECT_LT(budget, ParkSpin::kLimit);
        break;
    case Next::SpinsToTheLimit:
        EXPECT_EQ(budget, ParkSpin::kLimit);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Thread, ParkSpinTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}
}

}  // namespace pondmark
