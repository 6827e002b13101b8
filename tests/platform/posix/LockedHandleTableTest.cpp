/*
 * Checks the handle table that threads share: handles given at the same time must differ, a found
 * value must stay usable after its removal, and the range must fill and wrap. The values are
 * shared pointers, so a copy from Find keeps its int alive by itself. The first test runs several
 * adders and joins them before it looks at the results; the others use a single thread.
 */
#include "platform/posix/LockedHandleTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

using Handle = std::int32_t;
using Table = posix::LockedHandleTable<Handle, std::shared_ptr<int>>;

TEST(LockedHandleTable, ThreadsAddingAtOnceGetHandlesOfTheirOwn)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    Table table(1);
    // Sized before the threads start, so the outer vector never reallocates under them, and each
    // thread appends only to its own list without a lock.
    std::vector<std::vector<Handle>> given(kThreads);
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the table and the lists
        // outlive the threads, which are joined below.
        adders.emplace_back([&table, &given, t] {
            for (int i = 0; i < kEach; ++i) {
                const auto handle = table.AddWith([](Handle h) { return std::make_shared<int>(h); });
                if (handle)
                    given[static_cast<std::size_t>(t)].push_back(*handle);
                // Every other one closes at once, so adds and removes interleave.
                if (handle && i % 2 == 0)
                    static_cast<void>(table.Remove(*handle));
            }
        });
    }
    for (auto& adder : adders)
        adder.join();

    // A set merges equal handles, so it reaches 4 * 500 = 2000 only if all of them differ.
    std::set<Handle> all;
    for (const auto& handles : given) {
        EXPECT_EQ(handles.size(), static_cast<std::size_t>(kEach));
        all.insert(handles.begin(), handles.end());
    }
    // No handle was given twice, closed or not: the range is far from wrapping.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    // Each thread removed the handles of its even rounds, 250 of 500, which leaves 4 * 250 = 1000
    // entries.
    EXPECT_EQ(table.TakeAll().size(), static_cast<std::size_t>(kThreads * kEach / 2));
}

TEST(LockedHandleTable, FindHandsOutACopyThatOutlivesTheEntry)
{
    Table table(1);
    const auto handle = table.AddWith([](Handle) { return std::make_shared<int>(42); });
    ASSERT_TRUE(handle.has_value());
    const auto found = table.Find(*handle);
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(table.Remove(*handle).has_value());
    // The first star opens the optional, the second follows the shared pointer.
    EXPECT_EQ(**found, 42);
    EXPECT_FALSE(table.Find(*handle).has_value());
    EXPECT_FALSE(table.Remove(*handle).has_value());
}

TEST(LockedHandleTable, KeepsTheRangeAndItsWrap)
{
    Table table(3, 4);
    EXPECT_EQ(table.AddWith([](Handle) { return std::make_shared<int>(0); }), 3);
    EXPECT_EQ(table.AddWith([](Handle) { return std::make_shared<int>(0); }), 4);
    EXPECT_EQ(table.AddWith([](Handle) { return std::make_shared<int>(0); }), std::nullopt);
    ASSERT_TRUE(table.Remove(3).has_value());
    EXPECT_EQ(table.AddWith([](Handle) { return std::make_shared<int>(0); }), 3);
}

}

}  // namespace pondmark
