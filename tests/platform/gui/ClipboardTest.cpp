/*
 * Checks the clipboard from both sides: text set by this process is read back through the same
 * interface and also by a separate program over the X server. The second reading shows that the
 * text was really offered to others and not just remembered here. Rows of sample text feed the
 * parameterized test, and single tests cover the empty text and a format that is refused.
 */
#include "platform/gui/Clipboard.h"
#include "platform/runtime/AnsiText.h"
#include "platform/runtime/RuntimeError.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pondmark {

namespace {

struct ClipboardRow {
    const char* name;
    std::u16string text;
};

void PrintTo(const ClipboardRow& row, std::ostream* out)
{
    *out << row.name;
}

class ClipboardSetText : public testing::TestWithParam<ClipboardRow> { };

// Another process, asking the X server for the CLIPBOARD selection, gets the text as UTF-8.
TEST_P(ClipboardSetText, AnotherProcessReadsTheText)
{
    // Other contents go in first, so the test also shows that a second text replaces the first.
    gui::Clipboard::SetText(u"something else first");
    gui::Clipboard::SetText(GetParam().text);

    const auto read = guitest::ReadClipboardElsewhere();
    // Exit code and output mean something just when the reader ran to its end, hence the assertion
    // before they are compared.
    ASSERT_TRUE(read.finished);
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, runtime::ToUtf8(GetParam().text));
    EXPECT_EQ(gui::Clipboard::GetText(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(GuiClipboard, ClipboardSetText,
                         testing::Values(ClipboardRow { "Address", u"192.168.0.5" },
                                         ClipboardRow { "Japanese", u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ" },
                                         ClipboardRow { "TwoLines", u"10.0.0.1\n10.0.0.2" }),
                         [](const testing::TestParamInfo<ClipboardRow>& row) { return std::string(row.param.name); });

// The empty text (what a copy gives when no address is found) replaces what was there.
TEST(GuiClipboard, EmptyTextReplacesTheOldContents)
{
    gui::Clipboard::SetText(u"192.168.0.5");
    gui::Clipboard::SetText(u"");

    EXPECT_EQ(gui::Clipboard::GetText(), u"");
    const auto read = guitest::ReadClipboardElsewhere();
    ASSERT_TRUE(read.finished);
    EXPECT_EQ(read.output, "");
}

TEST(GuiClipboard, FormatsOtherThanTextAreInvalid)
{
    try {
        gui::Clipboard::SetText(u"x", 0xBF01);
        // Reached when no exception came; without it a call that accepts the format would pass
        // unnoticed.
        FAIL() << "no error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.Number(), runtime::ErrorNumber::InvalidProcedureCall);
    }
}

}

}  // namespace pondmark
