/*
 * Turns a font description into a system font and supplies the description a control starts with.
 * MakeFont picks a face through ChosenFace, which asks the system whether each candidate exists in
 * the wanted character set, and scales the point size to the given DPI. The screen's DPI comes
 * from the same place, with a default when it can't be read.
 */
#include "platform/gui/Font.h"

#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

#include <array>
#include <cmath>
#include <cwchar>
#include <string>
#include <string_view>

namespace pondmark {

namespace gui::detail {

namespace {

// Japanese Gothic faces, in the order that looks closest to the classic ＭＳ ゴシック: Windows'
// own (its English names, which the system knows the faces by as well), then the faces that
// Linux distributions carry, which Wine offers as the system's.
constexpr std::array<std::wstring_view, 10> kJapaneseFaces {
    L"ＭＳ ゴシック", L"MS Gothic", L"MS UI Gothic", L"Meiryo", L"Yu Gothic",
    L"IPAGothic", L"IPAゴシック", L"Noto Sans CJK JP", L"VL Gothic", L"TakaoGothic",
};

bool IsInstalled(std::wstring_view face, BYTE charset)
{
    // An empty name would match every face, and a longer one would leave no room for the
    // terminating null, which comes from the zeroed structure.
    if (face.empty() || face.size() >= LF_FACESIZE)
        return false;
    LOGFONTW wanted {};
    wanted.lfCharSet = charset;
    std::wmemcpy(wanted.lfFaceName, face.data(), face.size());
    bool found = false;
    const ::HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
            *reinterpret_cast<bool*>(data) = true;
            // The callback runs only when there is a match, so the first one settles the answer
            // and stops the enumeration.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, screen);
    return found;
}

std::wstring ChosenFace(const FontDescription& wanted)
{
    const auto charset = static_cast<BYTE>(wanted.charset);
    const std::wstring named(wanted.name.begin(), wanted.name.end());
    if (IsInstalled(named, charset))
        return named;
    if (wanted.charset == SHIFTJIS_CHARSET) {
        for (const std::wstring_view face : kJapaneseFaces) {
            if (IsInstalled(face, charset))
                return std::wstring(face);
        }
    }
    // The system's font mapper picks the closest face for the name and the character set.
    return named;
}

int Dpi(int index) noexcept
{
    const ::HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, index) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

}

int ScreenDpiX() noexcept
{
    return Dpi(LOGPIXELSX);
}

int ScreenDpiY() noexcept
{
    return Dpi(LOGPIXELSY);
}

UniqueFont MakeFont(const FontDescription& wanted, int dpi)
{
    LOGFONTW font {};
    // Points are 1/72 inch, so size 9 at 96 DPI gives 12 pixels and at 144 DPI 18. The negative
    // sign asks for that character height rather than the height of the whole cell.
    font.lfHeight = -static_cast<LONG>(std::lround(static_cast<double>(wanted.size) * dpi / 72.0));
    font.lfWeight = wanted.bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = static_cast<BYTE>(wanted.charset);
    font.lfQuality = CLEARTYPE_QUALITY;
    const std::wstring face = ChosenFace(wanted);
    // Copies without a terminator and cuts a longer name short; the last element stays null from
    // the initialisation.
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return UniqueFont(::CreateFontIndirectW(&font));
}

FontDescription DefaultControlFont()
{
    FontDescription font;
    NONCLIENTMETRICSW metrics {};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        const std::wstring_view face = metrics.lfMessageFont.lfFaceName;
        font.name.assign(face.begin(), face.end());
    }
    CHARSETINFO charset {};
    // With TCI_SRCCODEPAGE the pointer argument carries the code page number itself, not an
    // address. If the call fails, the description keeps its initial character set.
    if (::TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<std::uintptr_t>(::GetACP())), &charset, TCI_SRCCODEPAGE))
        font.charset = static_cast<std::int32_t>(charset.ciCharset);
    return font;
}

}

}  // namespace pondmark
