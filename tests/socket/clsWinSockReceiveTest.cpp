#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "tests/socket/ConnectedFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sockettest;

namespace {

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
    ASSERT_NE(varData.Bytes(), nullptr);
    EXPECT_EQ(*varData.Bytes(), Bytes(data));
    EXPECT_EQ(lngMaxLen, static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(component->BytesReceived(), 0);
}

struct TakeRow {
    const char* name;
    std::int32_t type;
    std::int32_t maxLen;
    std::int32_t expectedLen;  // lngMaxLen afterwards: the number of bytes returned
};

class TakeTable : public ReceiveTest, public testing::WithParamInterface<TakeRow> { };

TEST_P(TakeTable, GetDataTakesAtMostMaxLenAndLeavesTheRest)
{
    const TakeRow& row = GetParam();
    Arrive("0123456789", 10);
    runtime::Variant varData;
    std::int32_t lngMaxLen = row.maxLen;
    component->GetData(varData, row.type, lngMaxLen);
    EXPECT_EQ(lngMaxLen, row.expectedLen);
    const std::string taken = std::string("0123456789").substr(0, static_cast<std::size_t>(row.expectedLen));
    if (row.type == runtime::VT_BSTR)
        EXPECT_EQ(varData, runtime::Variant::FromText(std::u16string(taken.begin(), taken.end())));
    else
        EXPECT_EQ(varData, runtime::Variant::FromBytes(Bytes(taken)));
    EXPECT_EQ(component->BytesReceived(), 10 - row.expectedLen);

    // The rest comes with the next take.
    std::int32_t rest = 0;
    component->GetData(varData, runtime::VT_BYTE_ARRAY, rest);
    EXPECT_EQ(varData, runtime::Variant::FromBytes(Bytes(std::string("0123456789").substr(taken.size()))));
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
    component->PeekData(first, row.type, firstLen);
    component->PeekData(second, row.type, secondLen);
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstLen, row.expectedLen);
    EXPECT_EQ(secondLen, row.expectedLen);
    EXPECT_EQ(component->BytesReceived(), 10);
}

INSTANTIATE_TEST_SUITE_P(Rows, TakeTable,
    testing::Values(
        TakeRow { "TextPrefix", runtime::VT_BSTR, 3, 3 },
        TakeRow { "BytesPrefix", runtime::VT_BYTE_ARRAY, 3, 3 },
        TakeRow { "TextZeroMeansAll", runtime::VT_BSTR, 0, 10 },
        TakeRow { "BytesNegativeMeansAll", runtime::VT_BYTE_ARRAY, -5, 10 },
        TakeRow { "TextTooLargeMeansAll", runtime::VT_BSTR, 20, 10 },
        TakeRow { "BytesExact", runtime::VT_BYTE_ARRAY, 10, 10 }),
    [](const testing::TestParamInfo<TakeRow>& row) { return std::string(row.param.name); });

TEST_F(ReceiveTest, ATextTakeNeverSplitsACharacter)
{
    if (runtime::AnsiCodePage() != "UTF-8")
        GTEST_SKIP() << "the ANSI code page here is " << runtime::AnsiCodePage();
    // "aあb": あ is three bytes, E3 81 82.
    Arrive("a\xE3\x81\x82" "b", 5);
    runtime::Variant varData;
    std::int32_t lngMaxLen = 3;  // ends inside あ
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u"a"));
    EXPECT_EQ(lngMaxLen, 1);
    EXPECT_EQ(component->BytesReceived(), 4);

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
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u""));
    EXPECT_EQ(lngMaxLen, 0);
    EXPECT_EQ(component->BytesReceived(), 2);

    Arrive("\x82", 3);
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u"あ"));
}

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
    for (const std::int32_t type : { 0, 3, 17, 8192, 8208 }) {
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

    runtime::Variant varData = runtime::Variant::FromText(u"kept");
    std::int32_t lngMaxLen = 4;
    component->GetData(varData, runtime::VT_BSTR, lngMaxLen);
    EXPECT_EQ(varData, runtime::Variant::FromText(u"kept"));
    EXPECT_EQ(lngMaxLen, 4);
}

}
