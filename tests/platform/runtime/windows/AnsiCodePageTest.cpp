// On Windows the layer's ANSI code page is the system's: what Windows itself makes of a text
// in its ANSI code page (GetACP), the layer makes too, in both directions.

#include "platform/runtime/AnsiText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pondmark {

namespace {

std::string SystemAnsi(const std::u16string& text)
{
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    (void)WideCharToMultiByte(CP_ACP, 0, wide, length, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

TEST(AnsiCodePage, IsTheSystemsAnsiCodePage)
{
    const UINT system = GetACP();
    EXPECT_EQ(runtime::AnsiCodePage(), system == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(system));
}

// Texts that every ANSI code page carries, and the caption where the code page is Japanese.
TEST(AnsiCodePage, TextConvertsAsTheSystemConvertsIt)
{
    std::vector<std::u16string> texts { u"192.168.0.1", u"Pondmark (&C)", u"" };
    if (GetACP() == 932 || GetACP() == CP_UTF8)
        texts.push_back(u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)");
    for (const auto& text : texts) {
        const std::string bytes = SystemAnsi(text);
        EXPECT_EQ(runtime::ToAnsi(text), bytes);
        EXPECT_EQ(runtime::FromAnsi(bytes), text);
    }
}

}

}  // namespace pondmark
