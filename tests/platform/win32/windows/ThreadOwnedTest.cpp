// A thread's own objects are destroyed when the thread ends, while their storage is still
// theirs: other threads may be given whatever was freed at once.

#include "platform/win32/windows/ThreadOwned_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pondmark {

namespace {

constexpr unsigned char kPattern = 0x5A;

std::atomic<int> g_whole { 0 };
std::atomic<int> g_damaged { 0 };

struct Probe {
    Probe() { bytes.fill(kPattern); }
    ~Probe()
    {
        // Blocks of the probe's size, as another thread would be given them now: storage that
        // was freed before this destructor ran is among them, and is overwritten.
        std::array<void*, 16> blocks {};
        for (auto& block : blocks) {
            block = std::malloc(sizeof(Probe));
            if (block != nullptr)
                std::memset(block, 0, sizeof(Probe));
        }
        const bool whole = std::all_of(bytes.begin(), bytes.end(), [](unsigned char byte) { return byte == kPattern; });
        ++(whole ? g_whole : g_damaged);
        for (void* block : blocks)
            std::free(block);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    std::array<unsigned char, 96> bytes {};
};

TEST(ThreadOwned, EachThreadsObjectIsWholeWhenItsThreadEnds)
{
    static win32::detail::ThreadOwned<Probe> probes;
    constexpr int kThreads = 32;
    for (int i = 0; i < kThreads; ++i) {
        std::thread thread([] { EXPECT_EQ(probes.Get().bytes[0], kPattern); });
        thread.join();
    }
    EXPECT_EQ(g_damaged.load(), 0);
    EXPECT_EQ(g_whole.load(), kThreads);
}

TEST(ThreadOwned, AThreadGetsTheSameObjectEachTime)
{
    static win32::detail::ThreadOwned<int> numbers;
    int* first = nullptr;
    int* other = nullptr;
    std::thread thread([&] {
        first = &numbers.Get();
        *first = 7;
        EXPECT_EQ(&numbers.Get(), first);
        EXPECT_EQ(numbers.Get(), 7);
    });
    thread.join();
    std::thread second([&] { other = &numbers.Get(); EXPECT_EQ(*other, 0); });
    second.join();
    EXPECT_EQ(numbers.Get(), 0) << "the test's own thread has an object of its own";
}

}

}  // namespace pondmark
