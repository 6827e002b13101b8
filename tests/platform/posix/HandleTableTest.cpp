/*
 * Drives posix::HandleTable through its public calls and checks which handle each add yields,
 * above all once the count reaches the end of its range. Handle order is tested from data: a
 * parameterised test replays each script's steps on a fresh table and compares the outcome of
 * every add. The plain tests after it cover lookup, values built for their handle, removal by
 * predicate and emptying. Each test makes its own table, so no state passes between them.
 */
#include "platform/posix/HandleTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using Handle = std::int32_t;
using Table = posix::HandleTable<Handle, std::string>;
constexpr Handle kMax = std::numeric_limits<Handle>::max();

// One step of a script: add (expecting the handle given, or none) or remove a handle.
struct Step {
    enum class Kind { Add, Remove } kind;
    // Empty only for an add that must fail; a removal has to name its handle.
    std::optional<Handle> handle;
};
constexpr Step Add(Handle expected) { return { Step::Kind::Add, expected }; }
constexpr Step AddNone() { return { Step::Kind::Add, std::nullopt }; }
constexpr Step Remove(Handle handle) { return { Step::Kind::Remove, handle }; }

struct Script {
    const char* name;
    // Both ends belong to the range: 5 and 7 allow the handles 5, 6 and 7.
    Handle first;
    Handle last;
    std::vector<Step> steps;
};

// GoogleTest finds this overload through the argument's namespace and shows the name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const Script& script, std::ostream* os)
{
    *os << script.name;
}

class HandleSequence : public testing::TestWithParam<Script> { };

TEST_P(HandleSequence, GivesTheExpectedHandles)
{
    const auto& script = GetParam();
    Table table(script.first, script.last);
    int step = 0;
    for (const auto& [kind, handle] : script.steps) {
        ++step;
        if (kind == Step::Kind::Add) {
            // The whole optional is compared, so one check covers a given handle and, with
            // nullopt, a full table.
            EXPECT_EQ(table.Add("value " + std::to_string(step)), handle) << "step " << step;
        } else {
            ASSERT_TRUE(handle.has_value());
            EXPECT_TRUE(table.Remove(*handle).has_value()) << "step " << step;
        }
    }
}

// In the script with range 1 to 4, all four are in use before 2 and 3 are freed. The next add
// wraps, passes 1 because it is still held and gives 2; the one after it gives 3. In the last
// script the range begins at -3, yet the first add gives 1.
INSTANTIATE_TEST_SUITE_P(Scripts, HandleSequence, testing::Values(
    Script { "counts upwards from the first", 1, kMax, { Add(1), Add(2), Add(3) } },
    Script { "starts where the range starts", 0x10000, kMax, { Add(0x10000), Add(0x10001) } },
    Script { "a closed handle is not given again soon", 1, kMax, { Add(1), Remove(1), Add(2), Remove(2), Add(3) } },
    Script { "the count wraps to the first", 5, 7, { Add(5), Add(6), Add(7), Remove(5), Add(5) } },
    Script { "the wrap skips handles in use", 1, 3, { Add(1), Add(2), Add(3), Remove(2), Add(2) } },
    Script { "after the wrap the count goes on from there", 1, 4,
             { Add(1), Add(2), Add(3), Add(4), Remove(2), Remove(3), Add(2), Add(3) } },
    Script { "a full range gives none", 1, 2, { Add(1), Add(2), AddNone(), Remove(1), Add(1) } },
    Script { "the largest handle is given and then wraps", kMax - 1, kMax,
             { Add(kMax - 1), Add(kMax), Remove(kMax - 1), Add(kMax - 1) } },
    Script { "0 and negative numbers are never handles", -3, 2, { Add(1), Add(2), Remove(1), Add(1) } }));

TEST(HandleTable, EveryHandleOfTheRangeComesBeforeAnyComesAgain)
{
    constexpr Handle kFirst = 100;
    constexpr Handle kLast = 1099;
    Table table(kFirst, kLast);
    std::set<Handle> seen;
    // At most one entry is live at a time, so a table that reused the lowest free number would
    // give 100 again in the second round and stop the test there.
    for (Handle expected = kFirst; expected <= kLast; ++expected) {
        const auto handle = table.Add("open and closed at once");
        ASSERT_EQ(handle, expected);
        seen.insert(*handle);
        ASSERT_TRUE(table.Remove(*handle).has_value());
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kLast - kFirst + 1));
    // The table is empty, but the count has reached 1099, so this add starts over at 100.
    EXPECT_EQ(table.Add("after the wrap"), kFirst);
}

TEST(HandleTable, FindsTheValueOfALiveHandleAndNothingOfARemovedOne)
{
    Table table(1);
    const auto kept = table.Add("kept");
    const auto removed = table.Add("removed");
    ASSERT_TRUE(kept && removed);

    // Remove hands back the stored value, and an empty optional once the handle is gone, as the
    // second removal below shows.
    const auto taken = table.Remove(*removed);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, "removed");

    EXPECT_EQ(table.Find(*removed), nullptr);
    EXPECT_FALSE(table.Contains(*removed));
    EXPECT_FALSE(table.Remove(*removed).has_value());

    const auto* const found = table.Find(*kept);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, "kept");
    EXPECT_TRUE(table.Contains(*kept));
    EXPECT_EQ(table.Size(), 1U);
}

TEST(HandleTable, NeverFindsNumbersThatWereNotGiven)
{
    Table table(1);
    ASSERT_TRUE(table.Add("one").has_value());
    // 2 is the number the next add would give; 0 and -1 lie below the first handle.
    for (const Handle never : { 0, -1, 2, kMax })
        EXPECT_EQ(table.Find(never), nullptr) << never;
}

TEST(HandleTable, TheValueIsMadeForItsOwnHandle)
{
    // The values are numbers as well, so a stored value reveals which handle the maker was called
    // with: 8 becomes 80.
    posix::HandleTable<Handle, Handle> table(7, 8);
    int made = 0;
    const auto make = [&made](Handle handle) {
        ++made;
        return handle * 10;
    };
    EXPECT_EQ(table.AddWith(make), 7);
    EXPECT_EQ(table.AddWith(make), 8);
    // Full: nothing is made that no handle could hold.
    EXPECT_EQ(table.AddWith(make), std::nullopt);
    EXPECT_EQ(made, 2);
    const auto* const found = table.Find(8);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, 80);
}

TEST(HandleTable, RemovesWhatAPredicateNames)
{
    Table table(1);
    // The adds give 1 to 4 in order, so "drop" sits at 2 and 4.
    for (const char* value : { "keep", "drop", "keep", "drop" })
        ASSERT_TRUE(table.Add(value).has_value());
    table.RemoveIf([](Handle, const std::string& value) { return value == "drop"; });
    EXPECT_EQ(table.Size(), 2U);
    EXPECT_TRUE(table.Contains(1));
    EXPECT_FALSE(table.Contains(2));
    EXPECT_TRUE(table.Contains(3));
    EXPECT_FALSE(table.Contains(4));
    // The handles removed are still not given again before the wrap.
    EXPECT_EQ(table.Add("next"), 5);
}

TEST(HandleTable, TakeAllEmptiesTheTableButNotTheCount)
{
    Table table(1);
    for (const char* value : { "a", "b", "c" })
        ASSERT_TRUE(table.Add(value).has_value());
    auto values = table.TakeAll();
    // A multiset leaves the order of the values open but would still show a value that came twice.
    std::multiset<std::string> taken(values.begin(), values.end());
    EXPECT_EQ(taken, (std::multiset<std::string> { "a", "b", "c" }));
    EXPECT_EQ(table.Size(), 0U);
    EXPECT_EQ(table.Find(1), nullptr);
    // Three handles were given before the table was emptied, so the count goes on with 4 rather
    // than 1.
    EXPECT_EQ(table.Add("d"), 4);
}

}

}  // namespace pondmark
