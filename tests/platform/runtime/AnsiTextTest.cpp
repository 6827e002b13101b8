/*
 * Checks the conversions between UTF-16 text and the bytes of a code page, mostly from tables
 * whose rows name a code page, an input and the expected result. The rule behind them is that
 * decoding loses nothing: a byte that belongs to no valid character becomes U+DC00 plus its value,
 * and encoding turns that back into the byte. Text without an exact counterpart has a table of its
 * own, as has the search for the end of the last whole character. The closing tests cover an
 * unknown code page, use from several threads and the functions that take the code page from the
 * environment.
 */
#include "platform/runtime/AnsiText.h"

#include "platform/runtime/CodePageText.h"
#include "platform/runtime/RuntimeError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A u8 literal is UTF-8 whatever character set the compiler uses for plain strings, so the
// expected bytes do not depend on it.
Bytes BytesOf(std::u8string_view utf8)
{
    return Bytes(utf8.begin(), utf8.end());
}

// Each char is converted modulo 256, so where char is signed, -1 becomes 0xFF and compares equal
// to the bytes in the tables.
Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Mixes widths on purpose of coverage: a half-width katakana takes three bytes in UTF-8, two in
// EUC-JP (0x8E and one more) and one in Shift_JIS, while に takes three, two and two, and the ASCII
// letters one each.
const std::u16string Caption = u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)";

// A text and its bytes in one code page: each converts exactly into the other.
struct Conversion {
    const char* name;
    const char* codePage;
    std::u16string text;
    Bytes bytes;
};

// A hex escape swallows every hex digit that follows, so u"A\xDCFF" u"B" is split to keep the B
// out of the number. The text with an embedded NUL gives its length, 3, because a construction
// from the pointer alone would stop after the a.
std::vector<Conversion> Conversions()
{
    return {
        { "Utf8Ascii", "UTF-8", u"192.168.0.1 OK", BytesOf(u8"192.168.0.1 OK") },
        { "Utf8Empty", "UTF-8", u"", {} },
        { "Utf8Caption", "UTF-8", Caption, BytesOf(u8"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)") },
        { "Utf8OutsideTheBasicPlane", "UTF-8", u"a😀b", { 'a', 0xF0, 0x9F, 0x98, 0x80, 'b' } },
        { "Utf8EmbeddedNul", "UTF-8", std::u16string(u"a\0b", 3), { 'a', 0, 'b' } },
        // Bytes that are not UTF-8 each become U+DC00 + byte, and come back unchanged.
        { "Utf8InvalidByte", "UTF-8", u"A\xDCFF" u"B", { 'A', 0xFF, 'B' } },
        { "Utf8LoneContinuation", "UTF-8", u"\xDC80", { 0x80 } },
        { "Utf8TruncatedAtEnd", "UTF-8", u"I\xDCE3\xDC81", { 'I', 0xE3, 0x81 } },
        { "Utf8TruncatedBeforeAscii", "UTF-8", u"\xDCE3\xDC81P", { 0xE3, 0x81, 'P' } },
        { "Utf8Overlong", "UTF-8", u"\xDCC0\xDCAF", { 0xC0, 0xAF } },
        { "Utf8EncodedSurrogate", "UTF-8", u"\xDCED\xDCA0\xDC80", { 0xED, 0xA0, 0x80 } },
        { "Utf8BeyondLastCodePoint", "UTF-8", u"\xDCF4\xDC90\xDC80\xDC80", { 0xF4, 0x90, 0x80, 0x80 } },
        { "EucJpCaption", "EUC-JP", Caption,
          { 0x8E, 0xB8, 0x8E, 0xD8, 0x8E, 0xAF, 0x8E, 0xCC, 0x8E, 0xDF, 0x8E, 0xCE, 0x8E, 0xDE, 0x8E, 0xB0,
            0x8E, 0xC4, 0x8E, 0xDE, 0xA4, 0xCB, 'I', 'P', 0xA4, 0xF2, 0x8E, 0xBA, 0x8E, 0xCB, 0x8E, 0xDF,
            0x8E, 0xB0, '(', '&', 'C', ')' } },
        { "EucJpInvalidLeadByte", "EUC-JP", u"\xDCFF" u"A", { 0xFF, 'A' } },
        { "EucJpTruncated", "EUC-JP", u"IP\xDCA4", { 'I', 'P', 0xA4 } },
        { "ShiftJisCaption", "SHIFT_JIS", Caption,
          { 0xB8, 0xD8, 0xAF, 0xCC, 0xDF, 0xCE, 0xDE, 0xB0, 0xC4, 0xDE, 0x82, 0xC9, 'I', 'P', 0x82, 0xF0,
            0xBA, 0xCB, 0xDF, 0xB0, '(', '&', 'C', ')' } },
        { "ShiftJisTruncated", "SHIFT_JIS", u"A\xDC82", { 'A', 0x82 } },
    };
}

void PrintTo(const Conversion& row, std::ostream* out)
{
    *out << row.name;
}

class CodePageConversion : public ::testing::TestWithParam<Conversion> { };

// Each row is checked in both directions, so it may only hold text and bytes that are exact
// inverses; text that turns into '?' belongs in the Unrepresentable table.
TEST_P(CodePageConversion, TextAndBytesConvertIntoEachOther)
{
    const Conversion& row = GetParam();
    EXPECT_EQ(BytesOf(runtime::detail::ToCodePage(row.codePage, row.text)), row.bytes);
    EXPECT_EQ(runtime::detail::FromCodePage(row.codePage, row.bytes), row.text);
}

// The row names become part of the test names, so they must be unique and hold no spaces or
// hyphens.
INSTANTIATE_TEST_SUITE_P(Table, CodePageConversion, ::testing::ValuesIn(Conversions()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Characters the code page cannot carry become '?', and so do lone surrogates that do not
// stand for a byte.
struct Unrepresentable {
    const char* name;
    const char* codePage;
    std::u16string text;
    std::string bytes;
};

void PrintTo(const Unrepresentable& row, std::ostream* out)
{
    *out << row.name;
}

class UnrepresentableText : public ::testing::TestWithParam<Unrepresentable> { };

TEST_P(UnrepresentableText, BecomesQuestionMarks)
{
    const Unrepresentable& row = GetParam();
    EXPECT_EQ(runtime::detail::ToCodePage(row.codePage, row.text), row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, UnrepresentableText,
                         ::testing::Values(Unrepresentable { "Utf8LoneHighSurrogate", "UTF-8", u"a\xD800" u"b", "a?b" },
                                           Unrepresentable { "Utf8HighSurrogateAtEnd", "UTF-8", u"a\xDBFF", "a?" },
                                           Unrepresentable { "Utf8LowSurrogateNotAByte", "UTF-8", u"\xDC41", "?" },
                                           Unrepresentable { "EucJpEmoji", "EUC-JP", u"x😀y", "x?y" },
                                           Unrepresentable { "EucJpLoneSurrogate", "EUC-JP", u"\xD800" u"A", "?A" },
                                           Unrepresentable { "ShiftJisHangul", "SHIFT_JIS", u"한A", "?A" }),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class EveryByteSequence : public ::testing::TestWithParam<const char*> { };

// The decode must never lose or change a byte, whatever arrives: every sequence of two bytes,
// and long random stretches (which also cover three-byte characters).
TEST_P(EveryByteSequence, ComesBackUnchanged)
{
    const char* codePage = GetParam();
    // All 65,536 pairs are tried, which includes a lead byte followed by a byte that cannot
    // continue it, and a lead byte left alone at the end.
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const Bytes bytes { static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second) };
            const auto text = runtime::detail::FromCodePage(codePage, bytes);
            // The bytes are compared, not the text: what the text looks like in between is left to
            // the tables above.
            ASSERT_EQ(BytesOf(runtime::detail::ToCodePage(codePage, text)), bytes) << first << " " << second;
        }
    }
    // A fixed seed repeats the same stretches in each run, so a failing round can be reproduced.
    std::mt19937 random(20261220);
    // The distribution is over int because the standard does not allow it for 8-bit types; the
    // draw is narrowed afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        Bytes bytes(1000);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        const auto text = runtime::detail::FromCodePage(codePage, bytes);
        ASSERT_EQ(BytesOf(runtime::detail::ToCodePage(codePage, text)), bytes) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, EveryByteSequence, ::testing::Values("UTF-8", "EUC-JP", "SHIFT_JIS", "CP932"),
                         [](const auto& testInfo) {
                             // GoogleTest accepts no hyphen in a test name, so only letters and
                             // digits are kept: "EUC-JP" becomes EUCJP and "SHIFT_JIS" becomes
                             // SHIFTJIS.
                             std::string name;
                             for (const char* c = testInfo.param; *c; ++c) {
                                 // isalnum is undefined for negative values other than EOF, hence
                                 // the cast.
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name.push_back(*c);
                             }
                             return name;
                         });

struct Prefix {
    const char* name;
    const char* codePage;
    Bytes bytes;
    // Counted in bytes, not characters: how many from the front can be decoded now, while the rest
    // waits for more input.
    std::size_t complete;
};

void PrintTo(const Prefix& row, std::ostream* out)
{
    *out << row.name;
}

class CompletePrefix : public ::testing::TestWithParam<Prefix> { };

TEST_P(CompletePrefix, StopsBeforeACharacterThatMoreBytesCouldComplete)
{
    const Prefix& row = GetParam();
    EXPECT_EQ(runtime::detail::CompleteCharacterPrefix(row.codePage, row.bytes), row.complete);
}

// In { 'a', 0xE3, 0x81 } only the 'a' is whole, since 0xAB could still complete に, so the answer
// is 1. After 0xE0 a valid second byte is at least 0xA0, so { 0xE0, 0x80 } can never become a
// character and both bytes count. In EUC-JP 0x8F opens a three-byte character, so 0x8F 0xB0 is
// held back.
INSTANTIATE_TEST_SUITE_P(
    Table, CompletePrefix,
    ::testing::Values(Prefix { "Utf8Empty", "UTF-8", {}, 0 },
                      Prefix { "Utf8Ascii", "UTF-8", { 'I', 'P' }, 2 },
                      Prefix { "Utf8LeadOnly", "UTF-8", { 0xE3 }, 0 },
                      Prefix { "Utf8TwoOfThree", "UTF-8", { 'a', 0xE3, 0x81 }, 1 },
                      Prefix { "Utf8Whole", "UTF-8", { 0xE3, 0x81, 0xAB }, 3 },
                      Prefix { "Utf8ThreeOfFour", "UTF-8", { 0xF0, 0x9F, 0x98 }, 0 },
                      Prefix { "Utf8TwoByteLead", "UTF-8", { 'x', 0xC3 }, 1 },
                      // Sequences that no further byte can make valid are not held back.
                      Prefix { "Utf8OverlongStart", "UTF-8", { 0xE0, 0x80 }, 2 },
                      Prefix { "Utf8BeyondRange", "UTF-8", { 0xF4, 0x90 }, 2 },
                      Prefix { "Utf8InvalidByte", "UTF-8", { 'a', 0xFF }, 2 },
                      Prefix { "Utf8StrayContinuations", "UTF-8", { 'a', 0x80, 0x80, 0x80 }, 4 },
                      Prefix { "EucJpLeadOnly", "EUC-JP", { 'I', 'P', 0xA4 }, 2 },
                      Prefix { "EucJpWhole", "EUC-JP", { 0xA4, 0xCB }, 2 },
                      Prefix { "EucJpHalfWidthLead", "EUC-JP", { 0x8E }, 0 },
                      Prefix { "EucJpThreeByteTwoOfThree", "EUC-JP", { 'a', 0x8F, 0xB0 }, 1 },
                      Prefix { "ShiftJisLeadOnly", "SHIFT_JIS", { 'A', 0x82 }, 1 },
                      Prefix { "ShiftJisWholeThenLead", "SHIFT_JIS", { 0x82, 0xC9, 0x82 }, 2 },
                      // A trail byte that looks like a lead byte: only a decode from the start
                      // tells that 0x82 0x82 is one whole character.
                      Prefix { "ShiftJisTrailLooksLikeLead", "SHIFT_JIS", { 0x82, 0x82 }, 2 },
                      Prefix { "ShiftJisHalfWidthKatakana", "SHIFT_JIS", { 0xB8 }, 1 }),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CodePageText, AnUnknownCodePageIsARunTimeError)
{
    // Caught by hand so that the error's number can be checked as well as its type. FAIL is
    // reached only if the call returns normally.
    try {
        (void)runtime::detail::ToCodePage("NO-SUCH-CODE-PAGE", u"x");
        FAIL() << "no run-time error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.Number(), runtime::ErrorNumber::InvalidProcedureCall);
    }
}

TEST(CodePageText, ConvertsOnSeveralThreadsAtOnce)
{
    const Bytes eucJp = BytesOf(runtime::detail::ToCodePage("EUC-JP", Caption));
    std::vector<std::thread> threads;
    // One counter per thread: separate elements can be written at the same time without a lock,
    // and they are read only after the joins.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (runtime::detail::FromCodePage("EUC-JP", eucJp) != Caption)
                    ++mismatches[t];
                // This round trip uses the environment's code page, so it needs one that can carry
                // the caption.
                if (runtime::FromAnsi(runtime::ToAnsi(Caption)) != Caption)
                    ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The tests run in the C locale or a UTF-8 one, where the system's code page is UTF-8.
TEST(AnsiText, TheCodePageOfTheTestEnvironmentIsUtf8)
{
    const std::string codePage = runtime::AnsiCodePage();
    if (!runtime::detail::IsUtf8CodePage(codePage))
        GTEST_SKIP() << "the environment's locale uses " << codePage;
    EXPECT_EQ(BytesOf(runtime::ToAnsi(Caption)), BytesOf(u8"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)"));
    // An ASCII letter, the three bytes of に and a byte that is invalid in UTF-8, which decodes to
    // U+DCFF.
    const Bytes received { 'A', 0xE3, 0x81, 0xAB, 0xFF };
    EXPECT_EQ(runtime::FromAnsi(received), u"Aに\xDCFF");
    EXPECT_EQ(runtime::FromAnsi(std::string_view("\xE3\x81\xAB")), u"に");
    // The first three bytes are 'A', 0xE3 and 0x81; the last two are an unfinished に, so only one
    // byte is complete.
    EXPECT_EQ(runtime::CompleteCharacterPrefix(std::span(received).first(3)), 1u);
}

TEST(Utf8Text, ConvertsTheProgramsOwnTexts)
{
    EXPECT_EQ(runtime::FromUtf8(runtime::ToUtf8(Caption)), Caption);
    // に is U+306B, which UTF-8 spreads over three bytes.
    EXPECT_EQ(runtime::ToUtf8(u"に"), "\xE3\x81\xAB");
}

}

}  // namespace pondmark
