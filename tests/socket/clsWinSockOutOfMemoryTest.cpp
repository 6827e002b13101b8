// The component short of memory: with this process's address space capped at what it uses and a
// little more (enough for a test's small allocations, never for a large block), a block, a take
// or a read that needs memory is refused as Error 10055 (WSAENOBUFS) with nothing lost: no
// exception leaves the call, the connection is as it was, and every byte still comes in order
// once memory is there again.

#include "socket/clsWinSock.h"

#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// Caps the address space of this process at what it has mapped now and `margin` more, for as
// long as it lives. No thread may be started meanwhile (its stack would not fit).
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(std::size_t margin)
    {
        (void)getrlimit(RLIMIT_AS, &m_previous);
        rlimit cap = m_previous;
        cap.rlim_cur = MappedBytes() + margin;
        m_capped = MappedBytes() > 0 && setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap() { (void)setrlimit(RLIMIT_AS, &m_previous); }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;
    [[nodiscard]] bool Capped() const noexcept { return m_capped; }

private:
    static std::size_t MappedBytes()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmSize:"))
                return static_cast<std::size_t>(std::stoul(line.substr(7))) << 10;
        }
        return 0;
    }

    rlimit m_previous {};
    bool m_capped { false };
};

// One malloc arena for the whole process, set before any thread allocates: the arena of a
// thread reserves 64 MiB of address space ahead, which an allocation would otherwise grow into
// under the cap. Called first thing by each test.
void OneMallocArena()
{
    (void)mallopt(M_ARENA_MAX, 1);
}

constexpr std::size_t kMargin = 16u << 20;
// Far beyond the margin.
constexpr std::size_t kLarge = 64u << 20;

constexpr const char16_t* kNoBuffers = u"使用できるバッファ領域がありません。";

class OutOfMemoryTest : public testing::TestWithParam<std::int32_t>, protected ConnectedFixture {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer's shadow memory takes far more address space than any cap leaves";
#endif
        OneMallocArena();
        ConnectWithMode(GetParam());
        errorGuard.ExpectErrors();
    }
    void TearDown() override { Disconnect(); }

    void ExpectOneNoBuffersReport()
    {
        const auto errors = recorder.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].number, 10055);
        EXPECT_EQ(errors[0].description, kNoBuffers);
        EXPECT_EQ(errors[0].stateDuringEvent, wskError);
        EXPECT_EQ(component->State(), wskConnected) << "the connection is as it was";
    }
};

TEST_P(OutOfMemoryTest, ABlockWithNoMemoryForItIsRefusedWholeAndTheStreamGoesOn)
{
    component->SendData(BytesOf("first"));
    const runtime::Variant large = BytesOf(std::string(kLarge, 'x'));
    {
        AddressSpaceCap cap(kMargin);
        ASSERT_TRUE(cap.Capped());
        // Copied, as the caller keeps its own: that copy finds no memory.
        EXPECT_NO_THROW(component->SendData(large));
    }
    ExpectOneNoBuffersReport();
    EXPECT_LT(component->BytesQueued(), 6) << "nothing of the refused block is queued";
    component->SendData(BytesOf("after"));
    EXPECT_EQ(ReadWhilePumping(peer.Get(), 10), "firstafter");
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("SendComplete") >= 1 && component->BytesQueued() == 0; }));
    ExpectNothingMoreFollows();
}

TEST_P(OutOfMemoryTest, ATakeWithNoMemoryForItKeepsEveryByteHeld)
{
    const std::string sent = Pattern(24u << 20, 3);
    std::thread writer([&] { (void)WriteAll(peer.Get(), sent); });
    ASSERT_TRUE(PumpUntil([&] { return static_cast<std::size_t>(component->BytesReceived()) == sent.size(); }));
    writer.join();

    runtime::Variant data = runtime::Variant::FromText(u"the caller's own");
    std::int32_t length = 0;
    {
        AddressSpaceCap cap(kMargin);
        ASSERT_TRUE(cap.Capped());
        // The text of it all, and a copy of it all: neither fits.
        EXPECT_NO_THROW(component->GetData(data, runtime::VT_BSTR, length));
        EXPECT_NO_THROW(component->PeekData(data, runtime::VT_BYTE_ARRAY, length));
    }
    EXPECT_EQ(recorder.ErrorNumbers(), (std::vector<std::int16_t> { 10055, 10055 }));
    EXPECT_EQ(component->State(), wskConnected);
    ASSERT_NE(data.Text(), nullptr);
    EXPECT_EQ(*data.Text(), u"the caller's own") << "what the caller had is left as it was";
    EXPECT_EQ(length, 0);
    EXPECT_EQ(static_cast<std::size_t>(component->BytesReceived()), sent.size());

    component->GetData(data, runtime::VT_BYTE_ARRAY, length);
    ASSERT_NE(data.Bytes(), nullptr);
    EXPECT_TRUE(std::string(data.Bytes()->begin(), data.Bytes()->end()) == sent) << "bytes lost or changed";
}

INSTANTIATE_TEST_SUITE_P(Modes, OutOfMemoryTest, testing::Values(kThreadMode, kTimerMode), ModeName);

class ReadOutOfMemoryTest : public testing::Test, protected ConnectedFixture {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer's shadow memory takes far more address space than any cap leaves";
#endif
        OneMallocArena();
        ConnectWithMode(kThreadMode);
        errorGuard.ExpectErrors();
    }
    void TearDown() override { Disconnect(); }
};

TEST_F(ReadOutOfMemoryTest, AReadWithNoRoomForItsBytesLeavesThemWithTheSystemUntilATake)
{
    // Held first, so that more needs the receive buffer to grow beyond anything the cap allows.
    const std::string stream = Pattern(72u << 20, 5);
    const std::size_t first = 24u << 20;
    std::thread writer([&] { (void)WriteAll(peer.Get(), stream); });
    ASSERT_TRUE(PumpUntil([&] { return static_cast<std::size_t>(component->BytesReceived()) >= first; }));
    {
        AddressSpaceCap cap(kMargin);
        ASSERT_TRUE(cap.Capped());
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Error") >= 1; })) << "the buffer never had to grow";
        PumpPending();
    }
    ASSERT_EQ(recorder.ErrorNumbers(), std::vector<std::int16_t> { 10055 });
    EXPECT_EQ(component->State(), wskConnected);

    // A take makes room and asks for reads again; nothing was lost on the way.
    std::string received;
    ASSERT_TRUE(PumpUntil([&] {
        runtime::Variant data;
        std::int32_t length = 0;
        component->GetData(data, runtime::VT_BYTE_ARRAY, length);
        if (const auto* bytes = data.Bytes())
            received.append(bytes->begin(), bytes->end());
        return received.size() >= stream.size();
    }));
    writer.join();
    EXPECT_EQ(received.size(), stream.size());
    EXPECT_TRUE(received == stream) << "bytes lost, repeated or out of order";
    EXPECT_EQ(recorder.ErrorNumbers(), std::vector<std::int16_t> { 10055 });
}

}

}  // namespace pondmark
