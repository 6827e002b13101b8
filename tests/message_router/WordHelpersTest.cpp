#include "message_router/clsMessage.h"

#include "platform/runtime/Object.h"
#include "platform/runtime/RuntimeError.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

namespace pondmark {

namespace {

// Gives the number of the RuntimeError that call raises, or a value-initialised number when it
// returns normally. Other exception types pass through and fail the test.
runtime::ErrorNumber ErrorOf(auto&& call)
{
    try {
        call();
    } catch (const runtime::RuntimeError& error) {
        return error.Number();
    }
    return runtime::ErrorNumber {};
}

struct ByteRow {
    std::int32_t lngDWORD;
    std::uint8_t high;
    std::uint8_t low;
};

// The high byte is bits 8 to 15, whatever the sign or the bits above; never an overflow.
void PrintTo(const ByteRow& row, std::ostream* os)
{
    *os << row.lngDWORD;
}

// Negative inputs count by their two's complement bits: -129 is 0xFFFFFF7F, which gives 0xFF and
// 0x7F, and -32768 is 0xFFFF8000, which gives 0x80 and 0. In 0x10000 and -65536 only bits above 15
// are set, so both bytes are 0.
constexpr std::array kByteRows {
    ByteRow { 0, 0, 0 },
    ByteRow { 0x7F, 0, 0x7F },
    ByteRow { 0x80, 0, 0x80 },
    ByteRow { 0x81, 0, 0x81 },
    ByteRow { 0x102, 1, 2 },
    ByteRow { 0x180, 1, 0x80 },
    ByteRow { 0x1FF, 1, 0xFF },
    ByteRow { 0x280, 2, 0x80 },
    ByteRow { 0x1234, 0x12, 0x34 },
    ByteRow { 0x7FFF, 0x7F, 0xFF },
    ByteRow { 0xFF7F, 0xFF, 0x7F },
    ByteRow { 0xFF80, 0xFF, 0x80 },
    ByteRow { 0x10000, 0, 0 },
    ByteRow { 256, 1, 0 },
    ByteRow { -1, 0xFF, 0xFF },
    ByteRow { -129, 0xFF, 0x7F },
    ByteRow { -256, 0xFF, 0 },
    ByteRow { -32768, 0x80, 0 },
    ByteRow { -65536, 0, 0 },
    ByteRow { INT32_MIN, 0, 0 },
};

class ByteHelpers : public testing::TestWithParam<ByteRow> { };

TEST_P(ByteHelpers, TakeBitsEightToFifteenAndZeroToSeven)
{
    const ByteRow row = GetParam();
    EXPECT_EQ(clsMessage::HIBYTE(row.lngDWORD), row.high);
    EXPECT_EQ(clsMessage::LOBYTE(row.lngDWORD), row.low);
}

INSTANTIATE_TEST_SUITE_P(Table, ByteHelpers, testing::ValuesIn(kByteRows));

struct MakeWordRow {
    std::uint8_t bytLow;
    std::uint8_t bytHi;
    std::int32_t result;
};

// The bytes are widened to int because a stream would print a std::uint8_t as a character.
void PrintTo(const MakeWordRow& row, std::ostream* os)
{
    *os << int { row.bytLow } << "," << int { row.bytHi };
}

// The result is the 16-bit pattern read as signed. For 0x34 and 0x92 that is 0x9234, or 37428,
// less 65536, which makes -28108; a high byte of 127 or less stays positive.
constexpr std::array kMakeWordRows {
    MakeWordRow { 1, 1, 257 },
    MakeWordRow { 0x34, 0x12, 0x1234 },
    MakeWordRow { 255, 127, 32767 },
    MakeWordRow { 0, 128, -32768 },
    MakeWordRow { 0x34, 0x92, 0x9234 - 65536 },
    MakeWordRow { 255, 255, -1 },
    MakeWordRow { 0, 0, 0 },
};

class MakeWord : public testing::TestWithParam<MakeWordRow> { };

TEST_P(MakeWord, GivesTheSignedWord)
{
    const MakeWordRow row = GetParam();
    EXPECT_EQ(clsMessage::MAKEWORD(row.bytLow, row.bytHi), row.result);
}

INSTANTIATE_TEST_SUITE_P(Table, MakeWord, testing::ValuesIn(kMakeWordRows));

struct MakeLongRow {
    std::int32_t lngLow;
    std::int32_t lngHi;
    std::int32_t result;
    // When true, result is not looked at and the call has to raise Overflow.
    bool overflows;
};

void PrintTo(const MakeLongRow& row, std::ostream* os)
{
    *os << row.lngLow << "," << row.lngHi;
}

// Only the low 16 bits of lngLow count: -1 gives 65535, and 0x12345 gives 0x2345, which with a
// high word of 1 makes 0x12345 again. The high word must lie within -32768 to 32767, and the rows
// one step outside either end overflow.
constexpr std::array kMakeLongRows {
    MakeLongRow { 0x5678, 0x1234, 0x12345678, false },
    MakeLongRow { -1, 0, 65535, false },
    MakeLongRow { 0x12345, 1, 0x12345, false },
    MakeLongRow { 0, -1, -65536, false },
    MakeLongRow { 0x8000, -1, -32768, false },
    MakeLongRow { 0, 32767, 0x7FFF0000, false },
    MakeLongRow { 0, -32768, INT32_MIN, false },
    MakeLongRow { 0, 32768, 0, true },
    MakeLongRow { 0, -32769, 0, true },
    MakeLongRow { 0, INT32_MAX, 0, true },
};

class MakeLong : public testing::TestWithParam<MakeLongRow> { };

TEST_P(MakeLong, JoinsTheWordsOrOverflows)
{
    const MakeLongRow row = GetParam();
    if (row.overflows) {
        EXPECT_EQ(ErrorOf([&] { (void)clsMessage::MAKELONG(row.lngLow, row.lngHi); }), runtime::ErrorNumber::Overflow);
    } else {
        EXPECT_EQ(clsMessage::MAKELONG(row.lngLow, row.lngHi), row.result);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MakeLong, testing::ValuesIn(kMakeLongRows));

struct WordRow {
    std::intptr_t lngLONG;
    std::int32_t high;
    std::int32_t low;
};

void PrintTo(const WordRow& row, std::ostream* os)
{
    *os << row.lngLONG;
}

// Both halves are read as signed words, so 0x8000 gives -32768 and 0xFFFF gives -1. The cast
// through std::int32_t makes 0x80000000 a negative value with its upper bits set, while the last
// row has those bits clear; the high word is negative in both.
constexpr std::array kWordRows {
    WordRow { 0x12345678, 4660, 22136 },
    WordRow { 0x274D0010, 10061, 16 },  // a refused connection's notification
    WordRow { 0x00018000, 1, -32768 },
    WordRow { 0x0001FFFF, 1, -1 },
    WordRow { 0x0000FFFF, 0, -1 },
    WordRow { 0x7FFF0000, 32767, 0 },
    WordRow { static_cast<std::int32_t>(0x80000000U), -32768, 0 },
    WordRow { -1, -1, -1 },
    // A pointer-wide lParam: only its low 32 bits carry the words.
    WordRow { static_cast<std::intptr_t>(0x7654321000020003LL), 2, 3 },
    WordRow { static_cast<std::intptr_t>(0x00000000FFFF0001LL), -1, 1 },
};

class WordHelpers : public testing::TestWithParam<WordRow> { };

TEST_P(WordHelpers, TakeTheSignedWords)
{
    const WordRow row = GetParam();
    EXPECT_EQ(clsMessage::HIWORD(row.lngLONG), row.high);
    EXPECT_EQ(clsMessage::LOWORD(row.lngLONG), row.low);
}

INSTANTIATE_TEST_SUITE_P(Table, WordHelpers, testing::ValuesIn(kWordRows));

TEST(WordHelpers, MakeLongOfTheWordsGivesTheValueBack)
{
    // A low word can come back negative, as 0x8000 does with -32768, and MAKELONG has to drop the
    // sign extension to restore the value. HIWORD stays within the signed word range, so no value
    // here overflows.
    for (const std::int32_t value : { 0, 1, -1, 0x7FFFFFFF, INT32_MIN, 0x12345678, -0x12345678, 0x8000, 0xFFFF, 0x10000 })
        EXPECT_EQ(clsMessage::MAKELONG(clsMessage::LOWORD(value), clsMessage::HIWORD(value)), value) << value;
}

TEST(CopyObject, MakesAndEmptiesAReferenceWithoutCounting)
{
    const auto router = runtime::MakeRef<clsMessage>();
    const std::int32_t before = router->RefCount();

    // A borrowed pointer: it adds nothing to the count, so it may be used only while router holds
    // the object.
    clsMessage* uncounted = nullptr;
    clsMessage::CopyObject(uncounted, runtime::ObjPtr(router.get()));
    EXPECT_EQ(uncounted, router.get());
    EXPECT_EQ(router->RefCount(), before);
    EXPECT_EQ(uncounted->MessageCount(), 0);

    // Address 0 empties the pointer without releasing anything, so the count stays as it was.
    clsMessage::CopyObject(uncounted, 0);
    EXPECT_EQ(uncounted, nullptr);
    EXPECT_EQ(router->RefCount(), before);
}

TEST(CopyObject, WorksOnAnyObjectReference)
{
    const auto router = runtime::MakeRef<clsMessage>();
    runtime::Object* object = nullptr;
    clsMessage::CopyObject(object, runtime::ObjPtr(router.get()));
    EXPECT_EQ(object, router.get());
    // The count is still 1, held by router alone, although object points to the same instance.
    EXPECT_EQ(router->RefCount(), 1);
}

}

}  // namespace pondmark
