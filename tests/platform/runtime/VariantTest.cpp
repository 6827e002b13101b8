/*
 * Checks the value type that holds one of several kinds of data: its type codes, its exact
 * accessors and its conversions. Accessors answer only for the type actually held and give null
 * otherwise, while the To conversions change one type into another or raise a run-time error.
 * Overflow means that a value was understood but does not fit, and TypeMismatch that it cannot be
 * read as a number or Boolean at all. Conversion to a 32-bit integer is tested from a table, and
 * the other targets by single checks at their limits.
 */
#include "platform/runtime/Variant.h"

#include "platform/runtime/RuntimeError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using runtime::ErrorNumber;
using runtime::Variant;

// The codes are those of OLE Automation, so code outside may depend on the numbers. 8209 is the
// array flag 8192 plus 17, the code for a byte. A null object still has the object type and does
// not count as empty.
TEST(VariantValue, TypeCodesAreTheOleOnes)
{
    EXPECT_EQ(Variant().Type(), 0);
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_EQ(Variant::FromText(u"x").Type(), 8);
    EXPECT_EQ(Variant::FromBytes({ 1, 2 }).Type(), 8209);
    EXPECT_EQ(Variant::FromI2(1).Type(), runtime::VT_I2);
    EXPECT_EQ(Variant::FromI4(1).Type(), runtime::VT_I4);
    EXPECT_EQ(Variant::FromI8(1).Type(), runtime::VT_I8);
    EXPECT_EQ(Variant::FromDouble(1).Type(), runtime::VT_R8);
    EXPECT_EQ(Variant::FromDate({ 1 }).Type(), runtime::VT_DATE);
    EXPECT_EQ(Variant::FromBoolean(runtime::True).Type(), runtime::VT_BOOL);
    EXPECT_EQ(Variant::FromObject(nullptr).Type(), runtime::VT_DISPATCH);
}

// Text, Bytes and AsObject return pointers and convert nothing, so asking for the wrong type gives
// null and no error.
TEST(VariantValue, ExactAccessorsAnswerOnlyForTheirOwnType)
{
    Variant text = Variant::FromText(u"ｸﾘｯﾌﾟ");
    ASSERT_NE(text.Text(), nullptr);
    EXPECT_EQ(*text.Text(), u"ｸﾘｯﾌﾟ");
    EXPECT_EQ(text.Bytes(), nullptr);

    Variant bytes = Variant::FromBytes({ 0, 255 });
    ASSERT_NE(bytes.Bytes(), nullptr);
    // The pointer leads to the stored bytes themselves, so the 7 added here is seen by the next
    // read.
    bytes.Bytes()->push_back(7);
    EXPECT_EQ(*std::as_const(bytes).Bytes(), (std::vector<std::uint8_t> { 0, 255, 7 }));
    EXPECT_EQ(bytes.Text(), nullptr);
    EXPECT_EQ(bytes.AsObject(), nullptr);
}

class Thing final : public runtime::Object { };

// The test's own reference counts 1, the Variant adds a second and its copy a third. All that the
// Variants hold is given back at the end of the block, which leaves 1.
TEST(VariantValue, HoldsACountedReferenceToItsObject)
{
    auto thing = runtime::MakeRef<Thing>();
    {
        Variant held = Variant::FromObject(thing);
        EXPECT_EQ(held.AsObject(), thing.get());
        EXPECT_EQ(thing->RefCount(), 2);
        Variant copy = held;
        EXPECT_EQ(thing->RefCount(), 3);
        EXPECT_EQ(copy, held);
    }
    EXPECT_EQ(thing->RefCount(), 1);
}

// One conversion: the value, and either the result or the error it must raise.
struct ToI4Case {
    const char* name;
    Variant value;
    // Empty when the conversion must fail; only then is error looked at.
    std::optional<std::int32_t> result;
    ErrorNumber error { ErrorNumber::TypeMismatch };
};

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range is checked after
// rounding: 2147483647.4 rounds down to the largest value and fits, while 2147483647.5 rounds to
// 2147483648 and overflows. At the bottom, -2147483648.5 rounds to the even -2147483648 and fits,
// but -2147483648.6 becomes -2147483649 and does not. Text may have blanks around it and a
// fraction, but words and full-width digits are a type mismatch.
std::vector<ToI4Case> ToI4Cases()
{
    // The rows just outside the range add or subtract 1 in 64 bits, because doing so in 32 bits
    // would overflow in the test itself.
    constexpr auto I4Max = std::numeric_limits<std::int32_t>::max();
    constexpr auto I4Min = std::numeric_limits<std::int32_t>::min();
    return {
        { "EmptyIsZero", Variant(), 0 },
        { "I2", Variant::FromI2(-32768), -32768 },
        { "I4Max", Variant::FromI4(I4Max), I4Max },
        { "I8InRange", Variant::FromI8(I4Min), I4Min },
        { "I8AboveRange", Variant::FromI8(std::int64_t { I4Max } + 1), std::nullopt, ErrorNumber::Overflow },
        { "I8BelowRange", Variant::FromI8(std::int64_t { I4Min } - 1), std::nullopt, ErrorNumber::Overflow },
        { "HalfRoundsToEvenDown", Variant::FromDouble(2.5), 2 },
        { "HalfRoundsToEvenUp", Variant::FromDouble(3.5), 4 },
        { "NegativeHalfToEven", Variant::FromDouble(-2.5), -2 },
        { "NegativeHalfToEvenAway", Variant::FromDouble(-1.5), -2 },
        { "BelowHalfDown", Variant::FromDouble(2.4999), 2 },
        { "AboveHalfUp", Variant::FromDouble(2.5001), 3 },
        { "DoubleAtTopRoundsIn", Variant::FromDouble(2147483647.4), I4Max },
        { "DoubleRoundsOutOfRange", Variant::FromDouble(2147483647.5), std::nullopt, ErrorNumber::Overflow },
        { "DoubleAtBottom", Variant::FromDouble(-2147483648.5), I4Min },
        { "DoubleBelowBottom", Variant::FromDouble(-2147483648.6), std::nullopt, ErrorNumber::Overflow },
        { "Infinity", Variant::FromDouble(std::numeric_limits<double>::infinity()), std::nullopt, ErrorNumber::Overflow },
        { "NaN", Variant::FromDouble(std::numeric_limits<double>::quiet_NaN()), std::nullopt, ErrorNumber::Overflow },
        { "DateIsItsDayNumber", Variant::FromDate({ 45000.5 }), 45000 },
        { "TrueIsMinusOne", Variant::FromBoolean(runtime::True), -1 },
        { "FalseIsZero", Variant::FromBoolean(runtime::False), 0 },
        { "NumericText", Variant::FromText(u" -42 "), -42 },
        { "FractionalTextRounds", Variant::FromText(u"6.5"), 6 },
        { "TextOutOfRange", Variant::FromText(u"4294967296"), std::nullopt, ErrorNumber::Overflow },
        { "WordText", Variant::FromText(u"forty"), std::nullopt, ErrorNumber::TypeMismatch },
        { "EmptyText", Variant::FromText(u""), std::nullopt, ErrorNumber::TypeMismatch },
        { "FullWidthDigits", Variant::FromText(u"４２"), std::nullopt, ErrorNumber::TypeMismatch },
        { "Bytes", Variant::FromBytes({ 1 }), std::nullopt, ErrorNumber::TypeMismatch },
        { "Object", Variant::FromObject(runtime::MakeRef<Thing>()), std::nullopt, ErrorNumber::TypeMismatch },
    };
}

// GoogleTest finds this function by the argument's type and uses it in its messages. Without it, a
// row would be printed as raw bytes.
void PrintTo(const ToI4Case& row, std::ostream* out)
{
    *out << row.name;
}

class VariantToI4 : public ::testing::TestWithParam<ToI4Case> { };

TEST_P(VariantToI4, ConvertsOrRaises)
{
    const ToI4Case& row = GetParam();
    if (row.result) {
        EXPECT_EQ(row.value.ToI4(), *row.result);
        // Rows with a result end here; the rest of the test is for rows that must raise.
        return;
    }
    try {
        (void)row.value.ToI4();
        // Reached only when the conversion returned a value where an error was due.
        FAIL() << "no run-time error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.Number(), row.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VariantToI4, ::testing::ValuesIn(ToI4Cases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Gives the number 0 when nothing was raised. That equals none of the errors the tests expect, so
// a missing error fails the comparison.
ErrorNumber ErrorOf(auto&& conversion)
{
    try {
        conversion();
    } catch (const runtime::RuntimeError& error) {
        return error.Number();
    }
    return ErrorNumber {};
}

// Checks the 16-bit and 64-bit limits from both sides. As in the 32-bit table, rounding comes
// before the range check: -32768.5 rounds to the even -32768 and fits, while -32768.6 becomes
// -32769.
TEST(VariantConversions, EachWidthHasItsOwnRange)
{
    EXPECT_EQ(Variant::FromI4(32767).ToI2(), 32767);
    EXPECT_EQ(ErrorOf([] { (void)Variant::FromI4(32768).ToI2(); }), ErrorNumber::Overflow);
    EXPECT_EQ(ErrorOf([] { (void)Variant::FromDouble(-32768.6).ToI2(); }), ErrorNumber::Overflow);
    EXPECT_EQ(Variant::FromDouble(-32768.5).ToI2(), -32768);

    EXPECT_EQ(Variant::FromI8(std::numeric_limits<std::int64_t>::min()).ToI8(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Variant::FromI4(std::numeric_limits<std::int32_t>::min()).ToI8(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(Variant::FromI2(-1).ToI8(), -1);
    // The lowest 64-bit value is a power of two and exact as a double. The highest is not: the
    // nearest double is 9223372036854775808, one too large, so that value must be refused.
    EXPECT_EQ(Variant::FromDouble(-9223372036854775808.0).ToI8(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(ErrorOf([] { (void)Variant::FromDouble(9223372036854775808.0).ToI8(); }), ErrorNumber::Overflow);
    // Has to be read as an integer. Going through a double would round it up to
    // 9223372036854775808 and raise Overflow.
    EXPECT_EQ(Variant::FromText(u"9223372036854775807").ToI8(), std::numeric_limits<std::int64_t>::max());
}

TEST(VariantConversions, DoubleAndBoolean)
{
    EXPECT_EQ(Variant::FromI8(-7).ToDouble(), -7.0);
    EXPECT_EQ(Variant::FromDate({ 1.25 }).ToDouble(), 1.25);
    EXPECT_EQ(Variant::FromText(u"1e3").ToDouble(), 1000.0);
    // Well-formed text for a number beyond the largest double, so it is an overflow and not a type
    // mismatch.
    EXPECT_EQ(ErrorOf([] { (void)Variant::FromText(u"1e999").ToDouble(); }), ErrorNumber::Overflow);
    EXPECT_EQ(ErrorOf([] { (void)Variant::FromBytes({}).ToDouble(); }), ErrorNumber::TypeMismatch);

    // Any value other than 0 counts as set, and a set Boolean is always -1.
    EXPECT_EQ(Variant::FromI4(5).ToBoolean(), runtime::True);
    // Stored as 1 but read back as -1, so comparing the result with True works for any set value.
    EXPECT_EQ(Variant::FromBoolean(1).ToBoolean(), runtime::True);
    EXPECT_EQ(Variant::FromDouble(0.0).ToBoolean(), runtime::False);
    EXPECT_EQ(Variant().ToBoolean(), runtime::False);
    // The words true and false are accepted as text, here once with a capital and once without.
    // Another word such as "yes" is a type mismatch.
    EXPECT_EQ(Variant::FromText(u"True").ToBoolean(), runtime::True);
    EXPECT_EQ(Variant::FromText(u"false").ToBoolean(), runtime::False);
    EXPECT_EQ(ErrorOf([] { (void)Variant::FromText(u"yes").ToBoolean(); }), ErrorNumber::TypeMismatch);
}

}

}  // namespace pondmark
