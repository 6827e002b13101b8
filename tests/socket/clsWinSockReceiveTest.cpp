#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

// The braces select the range constructor here, since iterators cannot be elements of a byte
// vector. Each char becomes the byte with the same bits, so values above 0x7F compare correctly.
std::vector<std::uint8_t> Bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

class ReceiveTest : public testing::Test, protected ConnectedFixture {
protected:
    void SetUp() override { ConnectWithMode(0); }
    void TearDown() override { Disconnect(); }

    // The peer sends `bytes`; waits until the component holds `held` bytes in all.
    void Arrive(std::string_view bytes, std::int32_t held)
    {
        // The count to wait for includes what earlier arrivals left behind: with 10 bytes still
        // held, sending 3 more means waiting for 13.
        ASSERT_TRUE(WriteAll(peer.Get(), bytes));
        ASSERT_TRUE(PumpUntil([&] { return component->BytesReceived() == held; }));
    }
};

TEST_F(ReceiveTest, DataArrivalAnnouncesTheTotalHeld)
{
    Arrive("0123456789", 10);
    EXPECT_EQ(recorder.LastDataArrival(), 10);
    Arrive("abc", 13);
    EXPECT_EQ(recorder.LastDataArrival(), 13);
}

TEST_F(ReceiveTest, ALargeArrivalIsReadInPiecesAndKeptInOrder)
{
    const std::string data = Pattern(1'000'000);
    Arrive(data, static_cast<std::int32_t>(data.size()));
    runtime::Variant varData;
    std::int32_t lngMaxLen = 0;
    component->GetData(varData, runtime::VT_BYTE_ARRAY, lngMaxLen);
    // Bytes() gives a null pointer unless the variant holds a byte array, so this is asserted
    // before the pointer is used.
    ASSERT_NE(varData.Bytes(), nullptr);
    EXPECT_EQ(*varData.Bytes(), Bytes(data));
    EXPECT_EQ(lngMaxLen, static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(component->BytesReceived(), 0);
}

// How a row takes: GetData/PeekData with the row's type code, or the bounded byte takes.
enum class Way { ByType, UpTo };

struct TakeRow {
    const char* name;
    Way way;
    std::int32_t type;
    std::int32_t maxLen;
    std::int32_t expectedLen;  // lngMaxLen afterwards
    std::size_t given;         // the first bytes returned
    std::size_t left;          // what a take leaves held
};

class TakeTable : public ReceiveTest, public testing::WithParamInterface<TakeRow> {
protected:
    void Take(runtime::Variant& varData, std::int32_t& lngMaxLen, bool take) const
    {
        const TakeRow& row = GetParam();
        if (row.way == Way::UpTo)
            take ? component->GetDataUpTo(varData, lngMaxLen) : component->PeekDataUpTo(varData, lngMaxLen);
        else
            take ? component->GetData(varData, row.type, lngMaxLen) : component->PeekData(varData, row.type, lngMaxLen);
    }
};

TEST_P(TakeTable, GetDataGivesTheRowsBytesAndLeavesTheRest)
{
    const TakeRow& row = GetParam();
    Arrive("0123456789", 10);
    runtime::Variant varData;
    std::int32_t lngMaxLen = row.maxLen;
    Take(varData, lngMaxLen, true);
    EXPECT_EQ(lngMaxLen, row.expectedLen);
    const std::string taken = std::string("0123456789").substr(0, row.given);
    if (row.type == runtime::VT_BSTR)
        EXPECT_EQ(varData, runtime::Variant::FromText(std::u16string(taken.begin(), taken.end())));
    else
        EXPECT_EQ(varData, runtime::Variant::FromBytes(Bytes(taken)));
    EXPECT_EQ(component->BytesReceived(), static_cast<std::int32_t>(row.left));

    // The rest comes with the next take.
    std::int32_t rest = 0;
    component->GetData(varData, runtime::VT_BYTE_ARRAY, rest);
    EXPECT_EQ(varData, runtime::Variant::FromBytes(Bytes(std::string("0123456789").substr(10 - row.left))));
    EXPECT_EQ(component->BytesReceived(), 0);
}

TEST_P(TakeTable, PeekDataReturnsTheSameAndTakesNothing)
{
    const TakeRow& row = GetParam();
    Arrive("0123456789", 10);
    runtime::Variant first;
    runtime::Variant second;
    std::int32_t firstLen = row.maxLen;
    std::int32_t secondLen = row.maxLen;
    Take(first, firstLen, false);
    Take(second, secondLen, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstLen, row.expectedLen);
    EXPECT_EQ(secondLen, row.expectedLen);
    EXPECT_EQ(component->BytesReceived(), 10);
}

// A text take gives at most the length asked for and keeps the rest; a byte take gives
// everything held and writes the clamped length back; the bounded byte takes give at most
// the length and keep the rest.
INSTANTIATE_TEST_SUITE_P(Rows, TakeTable,
    testing::Values(
        TakeRow { "TextPrefix", Way::ByType, runtime::VT_BSTR, 3, 3, 3, 7 },
        TakeRow { "TextZeroMeansAll", Way::ByType, runtime::VT_BSTR, 0, 10, 10, 0 },
        TakeRow { "TextTooLargeMeansAll", Way::ByType, runtime::VT_BSTR, 20, 10, 10, 0 },
        TakeRow { "BytesAllWhateverTheLength", Way::ByType, runtime::VT_BYTE_ARRAY, 3, 3, 10, 0 },
        TakeRow { "BytesNegativeIsClamped", Way::ByType, runtime::VT_BYTE_ARRAY, -5, 10, 10, 0 },
        TakeRow { "BytesTooLargeIsClamped", Way::ByType, runtime::VT_BYTE_ARRAY, 20, 10, 10, 0 },
        TakeRow { "BytesExact", Way::ByType, runtime::VT_BYTE_ARRAY, 10, 10, 10, 0 },
        TakeRow { "UpToPrefix", Way::UpTo, runtime::VT_BYTE_ARRAY, 3, 3, 3, 7 },
        TakeRow { "UpToZeroMeansAll", Way::UpTo, runtime::VT_BYTE_ARRAY, 0, 10, 10, 0 },
        TakeRow { "UpToTooLargeMeansAll", Way::UpTo, runtime::VT_BYTE_ARRAY, 20, 10, 10, 0 }),
    [](const testing::TestParamInfo<TakeRow>& row) { return std::string(row.param.name); });

// What a take of everything gave out stays as it was while the next arrival is read, whether
// the take copied it (and the buffer reads on in the same storage) or was handed the buffer's
// storage (and the next read needs storage of its own).
struct TakeAllRow {
    const char* name;
    std::size_t first;   // bytes taken at once
    std::size_t second;  // bytes that arrive afterwards
};

class TakeAllTable : public ReceiveTest, public testing::WithParamInterface<TakeAllRow> { };

TEST_P(TakeAllTable, WhatATakeOfEverythingGaveStaysAsTheNextArrivalIsRead)
{
    const TakeAllRow& row = GetParam();
    const std::string first = Pattern(row.first, 1);
    const std::string second = Pattern(row.second, 2);
    Arrive(first, static_cast<std::int32_t>(first.size()));
    runtime::Variant taken;
    std::int32_t lngMaxLen = 0;
    component->GetData(taken, runtime::VT_BYTE_ARRAY, lngMaxLen);
    ASSERT_NE(taken.Bytes(), nullptr);
    EXPECT_EQ(component->BytesReceived(), 0);

    Arrive(second, static_cast<std::int32_t>(second.size()));
    // Compared only after the second arrival has been read, since bytes sharing storage with the
    // receive buffer would have been overwritten by then.
    EXPECT_TRUE(*taken.Bytes() == Bytes(first)) << "the bytes taken first changed";
    runtime::Variant next;
    // The first take left its byte count here, which would now act as a limit. In SmallThenLarge
    // it would be 1000, and only that much of the 600,000 bytes would be returned.
    lngMaxLen = 0;
    component->GetData(next, runtime::VT_BYTE_ARRAY, lngMaxLen);
    ASSERT_NE(next.Bytes(), nullptr);
    EXPECT_TRUE(*next.Bytes() == Bytes(second)) << "the bytes that came next differ";
    EXPECT_EQ(component->BytesReceived(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, TakeAllTable,
    testing::Values(
        TakeAllRow { "SmallThenSmall", 10, 10 },
        TakeAllRow { "SmallThenLarge", 1000, 600'000 },
        TakeAllRow { "AboutOneReadThenSmall", 80'000, 10 },
        TakeAllRow { "ManyReadsThenLarge", 1'000'000, 600'000 }),
    [](const testing::TestParamInfo<TakeAllRow>& row) { return std::string(row.param.name); });

// Takes of many sizes with more arriving between them: the buffer grows, and moves what it
// holds to its front when a read needs the room, without losing or reordering a byte.
TEST_F(ReceiveTest, PartialTakesBetweenArrivalsGiveTheStreamInOrder)
{
    struct Step {
        std::size_t arrive;  // bytes the peer sends first
        std::int32_t take;   // then one GetDataUpTo of at most this many (0: everything)
    };
    constexpr std::array steps {
        Step { 600'000, 7 }, Step { 0, 65'536 }, Step { 300'000, 100'001 }, Step { 300'000, 1 },
        Step { 0, 250'000 }, Step { 300'000, 31'337 }, Step { 0, 0 },
    };
    const std::string stream = Pattern(1'500'000, 7);
    std::size_t arrived = 0;
    std::size_t taken = 0;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        if (step.arrive > 0) {
            Arrive(std::string_view(stream).substr(arrived, step.arrive),
                   static_cast<std::int32_t>(arrived + step.arrive - taken));
            arrived += step.arrive;
        }
        const std::size_t expected = step.take == 0 ? arrived - taken : static_cast<std::size_t>(step.take);
        runtime::Variant peeked;
        std::int32_t peekLen = step.take;
        component->PeekDataUpTo(peeked, peekLen);
        runtime::Variant varData;
        std::int32_t lngMaxLen = step.take;
        component->GetDataUpTo(varData, lngMaxLen);
        ASSERT_NE(varData.Bytes(), nullptr) << "step " << index;
        EXPECT_EQ(lngMaxLen, static_cast<std::int32_t>(expected)) << "step " << index;
        EXPECT_TRUE(varData == peeked) << "step " << index << ": the take differs from the peek before it";
        EXPECT_TRUE(*varData.Bytes() == Bytes(std::string_view(stream).substr(taken, expected)))
            << "step " << index << ": the bytes taken are not the stream's next ones";
        taken += expected;
        EXPECT_EQ(component->BytesReceived(), static_cast<std::int32_t>(arrived - taken)) << "step " << index;
    }
    EXPECT_EQ(taken, stream.size());
}

// DisConnect on the pump's worker while the window's thread goes on reading: the bytes taken
// until then are the stream's first ones, in order, and nothing stays held afterwards.
TEST_F(ReceiveTest, ADisConnectOnThePumpsWorkerWhileTheWindowsThreadReadsEndsTheConnectionCleanly)
{
    const std::string stream = Pattern(4'000'000, 3);
    std::string taken;  // the window's thread only
    bool asked = false;
    // Every arrival is taken; after the first megabyte a one-byte send sets the worker going,
    // whose SendComplete closes the connection while the peer still sends.
    recorder.onDataArrival = [&](std::int32_t) {
        runtime::Variant varData;
        std::int32_t lngMaxLen = 0;
        component->GetData(varData, runtime::VT_BYTE_ARRAY, lngMaxLen);
        if (const auto* bytes = varData.Bytes())
            taken.append(bytes->begin(), bytes->end());
        if (!asked && taken.size() >= 1'000'000) {
            asked = true;
            component->SendData(runtime::Variant::FromBytes({ 0x2A }));
        }
    };
    recorder.onSendComplete = [&] { component->DisConnect(); };

    std::thread writer([&] { (void)WriteAll(peer.Get(), stream); });
    const bool closed = PumpUntil([&] { return component->State() == wskClosed; });
    testsupport::ShutdownBoth(peer.Get());  // lets the writer, held by a socket nobody reads, go
    writer.join();
    recorder.onDataArrival = nullptr;
    recorder.onSendComplete = nullptr;
    ASSERT_TRUE(closed);
    EXPECT_GE(taken.size(), 1'000'000u);
    EXPECT_TRUE(std::string_view(stream).starts_with(taken)) << "the bytes taken are not the stream's first ones";
    EXPECT_EQ(component->BytesReceived(), 0);
}

TEST_F(ReceiveTest, ATextTakeNeverSplitsACharacter)
{
    // The byte counts below hold only where the ANSI code page is UTF-8.
    if (runtime::AnsiCodePage() != "UTF-8")
        GTEST_SKIP() << "the ANSI code page here is " << runtime::AnsiCodePage();
    // "aあb": あ is three bytes, E3 81 82.
    Arrive("a\xE3\x81\x82" "b", 5);
    runtime::Variant varData;
    std::int32_t lngMaxLen = 3;  // ends inside あ
    // Three bytes would be 61 E3 81, which ends two bytes into the second character. The take is
    // cut back to the one complete character, so the length becomes 1 and E3 81 82 62 stay held.
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u"a"));
    EXPECT_EQ(lngMaxLen, 1);
    EXPECT_EQ(component->BytesReceived(), 4);

    // Set back to 0 to ask for everything, as the call before left 1 in it.
    lngMaxLen = 0;
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u"あb"));
    EXPECT_EQ(lngMaxLen, 4);
}

TEST_F(ReceiveTest, AnIncompleteCharacterWaitsForItsLastBytes)
{
    if (runtime::AnsiCodePage() != "UTF-8")
        GTEST_SKIP() << "the ANSI code page here is " << runtime::AnsiCodePage();
    Arrive("\xE3\x81", 2);
    runtime::Variant varData;
    std::int32_t lngMaxLen = 0;
    // Two of the three bytes make no complete character, so even a take of everything returns
    // empty text and a length of 0, and both bytes stay held.
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u""));
    EXPECT_EQ(lngMaxLen, 0);
    EXPECT_EQ(component->BytesReceived(), 2);

    Arrive("\x82", 3);
    // The length is still the 0 that the first take wrote, which again asks for everything, so it
    // needs no reset.
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u"あ"));
}

// An empty buffer still gives a value of the requested type, an empty text or an empty byte array,
// not an empty variant. The length starts at 7 each time so that the 0 is seen to come from the
// call.
TEST_F(ReceiveTest, NothingHeldGivesEmptyTextOrBytes)
{
    runtime::Variant varData;
    std::int32_t lngMaxLen = 7;
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u""));
    EXPECT_EQ(lngMaxLen, 0);
    lngMaxLen = 7;
    component->PeekData(varData, runtime::VT_BYTE_ARRAY, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromBytes({}));
    EXPECT_EQ(lngMaxLen, 0);
}

TEST_F(ReceiveTest, AnotherTypeCodeGivesNothingAndTakesNothing)
{
    Arrive("0123456789", 10);
    // 17 and 8192 are the element type and the array flag that together make 8209, the code of a
    // byte array; neither is accepted alone.
    for (const std::int32_t type : { 0, 3, 17, 8192, 8208 }) {
        // Starts with a text so that the clearing is visible: an unsupported type empties the
        // variant but leaves the length and the held bytes alone.
        runtime::Variant varData = runtime::Variant::FromText(u"before");
        std::int32_t lngMaxLen = 4;
        component->GetData(varData, type, lngMaxLen);
        EXPECT_TRUE(varData.IsEmpty()) << type;
        EXPECT_EQ(lngMaxLen, 4) << type;
        EXPECT_EQ(component->BytesReceived(), 10) << type;
    }
}

TEST_F(ReceiveTest, BytesSurviveThePeersCloseUntilDisConnect)
{
    Arrive("last words", 10);
    peer.Reset();
    // The event shows that the component has noticed the peer's close. That alone does not empty
    // the buffer, so a handler can still fetch the last data.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count("DisConnect") == 1; }));
    runtime::Variant varData;
    std::int32_t lngMaxLen = 0;
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u"last words"));
}

TEST_F(ReceiveTest, WithoutASocketNothingIsTakenAndTheCountStays)
{
    Arrive("0123456789", 10);
    component->DisConnect();
    EXPECT_EQ(component->BytesReceived(), 0) << "DisConnect empties what was held";

    // Both arguments start with values of their own because without a socket the call must touch
    // neither, unlike an unsupported type, which clears the variant.
    runtime::Variant varData = runtime::Variant::FromText(u"kept");
    std::int32_t lngMaxLen = 4;
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u"kept"));
    EXPECT_EQ(lngMaxLen, 4);
}

}

}  // namespace pondmark
