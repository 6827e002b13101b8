// Text in the system's narrow code page: the same conversions on every platform, from the code
// page that each finds in its own way (SystemCodePage_p.h).

#include "platform/runtime/AnsiText.h"

#include "platform/runtime/CodePageText.h"
#include "platform/runtime/SystemCodePage_p.h"
#include "platform/runtime/Utf8Text.h"

namespace pondmark {

namespace runtime {

std::string ToAnsi(std::u16string_view text)
{
    const auto& codePage = detail::TheSystemCodePage();
    if (codePage.utf8)
        return detail::EncodeUtf8(text);
    // Uses iconv descriptors kept per thread and opened at the first use of a name; throws
    // RuntimeError when iconv has no conversion for it.
    return detail::ToCodePage(codePage.name, text);
}

std::u16string FromAnsi(std::span<const std::uint8_t> bytes)
{
    const auto& codePage = detail::TheSystemCodePage();
    if (codePage.utf8)
        return detail::DecodeUtf8(bytes);
    return detail::FromCodePage(codePage.name, bytes);
}

std::u16string FromAnsi(std::string_view bytes)
{
    // Views the same bytes as unsigned without copying them; the view is needed only during the
    // call, since the result owns its text.
    return FromAnsi(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::size_t CompleteCharacterPrefix(std::span<const std::uint8_t> bytes)
{
    const auto& codePage = detail::TheSystemCodePage();
    if (codePage.utf8)
        return detail::CompleteUtf8Prefix(bytes);
    // Five bytes of which the last only begins a two-byte character give 4; a byte that is invalid
    // outright counts as complete, so it is never held back.
    return detail::CompleteCharacterPrefix(codePage.name, bytes);
}

std::string AnsiCodePage()
{
    return detail::TheSystemCodePage().name;
}

std::string ToUtf8(std::u16string_view text)
{
    // Does not consult the system code page, so the result is the same in every locale.
    return detail::EncodeUtf8(text);
}

std::u16string FromUtf8(std::string_view text)
{
    return detail::DecodeUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}

}  // namespace pondmark
