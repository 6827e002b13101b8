// frmMain on the Win32 adapter, in this process, under Wine on a private display
// (cmake/wine_x11.py): the window as the system holds it (its styles, its rectangles, its
// controls' styles and fonts), and its pixels as they are drawn.

#include "main_window/frmMain.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/Screen.h"
#include "platform/gui/windows/Native_p.h"
#include "platform/runtime/AnsiText.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"
#include "platform/gui/windows/System_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pondmark {

namespace {

::HWND FormWindow(const frmMain& form)
{
    return form.NativePart().window.get();
}

::HWND ControlWindow(const gui::Control& control)
{
    return control.NativePart().window.get();
}

LONG_PTR Style(::HWND window)
{
    return ::GetWindowLongPtrW(window, GWL_STYLE);
}

RECT ClientRect(::HWND window)
{
    RECT rect {};
    ::GetClientRect(window, &rect);
    return rect;
}

std::string LocalIPNow()
{
    return runtime::ToUtf8(runtime::MakeRef<clsWinSock>()->LocalIP());
}

// Four decimal numbers from 0 to 255 without leading zeros, joined by dots.
bool IsDottedQuad(std::string_view text)
{
    int parts = 0;
    while (!text.empty() && parts < 4) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
            value = value * 10 + (text[digits++] - '0');
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0'))
            return false;
        text.remove_prefix(digits);
        ++parts;
        if (parts < 4) {
            if (text.empty() || text.front() != '.')
                return false;
            text.remove_prefix(1);
        }
    }
    return parts == 4 && text.empty();
}

// Runs the window's messages until nothing is waiting (painting among them).
void Settle()
{
    ::MSG msg {};
    while (::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// WCAG 2 relative luminance and contrast ratio of two sRGB colours.
double Luminance(COLORREF colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) + 0.0722 * linear(GetBValue(colour));
}

double Contrast(COLORREF a, COLORREF b)
{
    const double lighter = std::max(Luminance(a), Luminance(b));
    const double darker = std::min(Luminance(a), Luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// The window's pixels as drawn on the screen, row by row.
std::vector<COLORREF> Pixels(::HWND window, int& width, int& height)
{
    RECT rect {};
    ::GetWindowRect(window, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    const ::HDC screen = ::GetDC(nullptr);
    const ::HDC memory = ::CreateCompatibleDC(screen);
    const ::HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    const ::HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    std::vector<COLORREF> pixels;
    pixels.reserve(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(::GetPixel(memory, x, y));
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

class MainWindowOnWindows : public testing::Test {
protected:
    void SetUp() override
    {
        form.Show();
        ::UpdateWindow(FormWindow(form));
        Settle();
    }

    frmMain form;
};

// The text box's width, and the container's top plus its height: 201 x 65 pixels at 96 dpi,
// whatever the frame; in twips the same at 150 %.
TEST_F(MainWindowOnWindows, ClientAreaIsTheTextBoxWideAndReachesTheContainersBottom)
{
    const RECT client = ClientRect(FormWindow(form));
    EXPECT_EQ(client.right, static_cast<LONG>(form.txtIP.Width()));
    EXPECT_EQ(client.bottom, static_cast<LONG>(form.Picture1.Top() + form.Picture1.Height()));
    EXPECT_EQ(form.ScaleWidth(), form.txtIP.Width());
    if (gui::Screen::TwipsPerPixelX() == 15.0f) {
        EXPECT_EQ(client.right, 201);
        EXPECT_EQ(client.bottom, 65);
        EXPECT_EQ(form.txtIP.Height(), 33.0f);
        EXPECT_EQ(form.Picture1.Top(), 32.0f);
        EXPECT_EQ(form.cmbClip.Width(), 197.0f);
        EXPECT_EQ(form.cmbClip.Height(), 29.0f);
    }
}

// The whole window, frame and caption included, on the whole screen, to within a pixel.
TEST_F(MainWindowOnWindows, IsCentredOnTheWholeScreenFromItsRealFrame)
{
    RECT outer {};
    ::GetWindowRect(FormWindow(form), &outer);
    const RECT client = ClientRect(FormWindow(form));
    EXPECT_GT(outer.bottom - outer.top, client.bottom) << "the window has no caption";
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    EXPECT_LE(std::abs(outer.left + outer.right - screenWidth), 1) << outer.left << " " << outer.right;
    EXPECT_LE(std::abs(outer.top + outer.bottom - screenHeight), 1) << outer.top << " " << outer.bottom;
    std::printf("window %ld,%ld to %ld,%ld on a screen of %d x %d; client %ld x %ld\n", outer.left, outer.top,
                outer.right, outer.bottom, screenWidth, screenHeight, client.right, client.bottom);
}

TEST_F(MainWindowOnWindows, HasACaptionASystemMenuAndAFixedBorderWithoutMinimiseOrMaximise)
{
    const ::HWND window = FormWindow(form);
    std::array<wchar_t, 64> caption {};
    ::GetWindowTextW(window, caption.data(), static_cast<int>(caption.size()));
    EXPECT_EQ(std::wstring(caption.data()), L"Pondmark");
    const LONG_PTR style = Style(window);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style & WS_SYSMENU, 0);
    EXPECT_EQ(style & WS_THICKFRAME, 0);
    EXPECT_EQ(style & WS_MINIMIZEBOX, 0);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
    // The system menu offers neither, nor sizing, as the system sets it up when it opens.
    const ::HMENU menu = ::GetSystemMenu(window, 0);
    ASSERT_NE(menu, nullptr);
    ::SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, 1));
    const auto enabled = [menu](UINT command) {
        const UINT state = ::GetMenuState(menu, command, MF_BYCOMMAND);
        return state != 0xFFFFFFFF && (state & (MF_GRAYED | MF_DISABLED)) == 0;
    };
    EXPECT_FALSE(enabled(SC_MINIMIZE));
    EXPECT_FALSE(enabled(SC_MAXIMIZE));
    EXPECT_FALSE(enabled(SC_SIZE));
    EXPECT_TRUE(enabled(SC_CLOSE));
}

TEST_F(MainWindowOnWindows, ButtonIsTheDefaultWithItsAccessKey)
{
    const ::HWND button = ControlWindow(form.cmbClip);
    EXPECT_EQ(form.cmbClip.Caption(), u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)");
    EXPECT_EQ(Style(button) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    const LRESULT defaultId = ::SendMessageW(FormWindow(form), DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(defaultId), DC_HASDEFID);
    EXPECT_EQ(LOWORD(defaultId), ::GetDlgCtrlID(button));
    // The button has the focus: the box never takes it.
    EXPECT_EQ(::GetFocus(), button);
}

TEST_F(MainWindowOnWindows, ShowsThisComputersAddress)
{
    const std::string shown = runtime::ToUtf8(form.txtIP.Text());
    EXPECT_EQ(shown, LocalIPNow());
    EXPECT_TRUE(IsDottedQuad(shown)) << shown;
    EXPECT_FALSE(shown.starts_with("127.")) << "a loopback address";
}

// Large bold Japanese type, centred, in a multi-line read-only EDIT with a sunken edge.
TEST_F(MainWindowOnWindows, TextBoxHasItsDesignSettings)
{
    const ::HWND box = ControlWindow(form.txtIP);
    std::array<wchar_t, 16> className {};
    ::GetClassNameW(box, className.data(), static_cast<int>(className.size()));
    EXPECT_EQ(std::wstring(className.data()), L"Edit");
    const LONG_PTR style = Style(box);
    EXPECT_NE(style & ES_MULTILINE, 0);
    EXPECT_NE(style & ES_READONLY, 0);
    EXPECT_EQ(style & (ES_CENTER | ES_RIGHT), ES_CENTER);
    EXPECT_EQ(style & WS_TABSTOP, 0);
    EXPECT_NE(::GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    EXPECT_FALSE(form.txtIP.Enabled());
    EXPECT_TRUE(form.txtIP.Locked());

    const auto font = reinterpret_cast<::HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW described {};
    ASSERT_NE(::GetObjectW(font, sizeof described, &described), 0);
    EXPECT_EQ(described.lfWeight, FW_BOLD);
    EXPECT_EQ(described.lfCharSet, 128);
    EXPECT_EQ(described.lfHeight, -static_cast<LONG>(std::lround(18.0 * gui::detail::ScreenDpiY() / 72.0)));
    // The face that the system took: the wanted one, or a Japanese Gothic installed here.
    const ::HDC context = ::GetDC(box);
    const ::HGDIOBJ previous = ::SelectObject(context, font);
    std::array<wchar_t, LF_FACESIZE> face {};
    ::GetTextFaceW(context, static_cast<int>(face.size()), face.data());
    TEXTMETRICW metrics {};
    ::GetTextMetricsW(context, &metrics);
    ::SelectObject(context, previous);
    ::ReleaseDC(box, context);
    const std::wstring taken(face.data());
    constexpr std::array<std::wstring_view, 10> japanese { L"ＭＳ ゴシック", L"MS Gothic", L"MS UI Gothic", L"Meiryo",
                                                            L"Yu Gothic", L"IPAGothic", L"IPAゴシック", L"Noto Sans CJK JP",
                                                            L"VL Gothic", L"TakaoGothic" };
    EXPECT_NE(std::find(japanese.begin(), japanese.end(), taken), japanese.end()) << runtime::ToUtf8(std::u16string(taken.begin(), taken.end()));
    EXPECT_EQ(metrics.tmCharSet, 128);
    // The line of large type fits the box.
    EXPECT_LE(metrics.tmHeight, ClientRect(box).bottom);
}

// The box is disabled only to stay out of the focus: a click, Tab and a request for the focus
// all leave it without.
TEST_F(MainWindowOnWindows, TextBoxNeverTakesTheFocus)
{
    const ::HWND box = ControlWindow(form.txtIP);
    ::SetFocus(box);
    Settle();
    EXPECT_NE(::GetFocus(), box);
    ::SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    ::SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    Settle();
    EXPECT_NE(::GetFocus(), box);
    for (int press = 0; press < 3; ++press) {
        const ::HWND next = ::GetNextDlgTabItem(FormWindow(form), ::GetFocus(), 0);
        EXPECT_NE(next, box);
    }
}

// The address as it is drawn: its text stands out from the box's background by at least
// 4.5:1, and the box's background is the window's own, not the field of a box that takes typing.
TEST_F(MainWindowOnWindows, AddressIsDrawnAtAReadableContrast)
{
    const ::HWND box = ControlWindow(form.txtIP);
    ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    int width = 0;
    int height = 0;
    const std::vector<COLORREF> pixels = Pixels(box, width, height);
    ASSERT_GT(width, 6);
    std::map<COLORREF, int> counts;
    for (int y = 3; y < height - 3; ++y)
        for (int x = 3; x < width - 3; ++x)
            ++counts[pixels[static_cast<std::size_t>(y * width + x)]];
    const COLORREF background
        = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    COLORREF text = background;
    for (const auto& [colour, count] : counts)
        if (Contrast(colour, background) > Contrast(text, background))
            text = colour;
    const double contrast = Contrast(text, background);
    RecordProperty("contrast", std::to_string(contrast));
    std::printf("address: #%06lx on #%06lx, contrast %.2f:1\n", static_cast<unsigned long>(text),
                static_cast<unsigned long>(background), contrast);
    EXPECT_GE(contrast, 4.5);
    EXPECT_EQ(background, ::GetSysColor(COLOR_3DFACE));
    EXPECT_NE(background, ::GetSysColor(COLOR_WINDOW)) << "the box looks like a field to type into";
}

TEST_F(MainWindowOnWindows, HasAnIconOfItsOwnAt16And32PixelsAndLarger)
{
    const auto size = [](::HICON icon) {
        ICONINFO info {};
        if (!icon || !::GetIconInfo(icon, &info))
            return 0;
        BITMAP bitmap {};
        ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        if (info.hbmColor)
            ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        return static_cast<int>(bitmap.bmWidth);
    };
    const auto small = reinterpret_cast<::HICON>(::SendMessageW(FormWindow(form), WM_GETICON, ICON_SMALL, 0));
    const auto big = reinterpret_cast<::HICON>(::SendMessageW(FormWindow(form), WM_GETICON, ICON_BIG, 0));
    EXPECT_EQ(size(small), ::GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(size(big), ::GetSystemMetrics(SM_CXICON));
    // The resource holds the larger sizes too (Explorer's views, a screen at 200 %).
    for (const int wanted : { 16, 32, 48, 256 }) {
        const auto icon = static_cast<::HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), L"pondmark", IMAGE_ICON, wanted, wanted, LR_DEFAULTCOLOR));
        EXPECT_EQ(size(icon), wanted);
        if (icon)
            ::DestroyIcon(icon);
    }
}

// The manifest makes the program aware of each screen's DPI.
TEST(MainWindowProgram, IsPerMonitorDpiAware)
{
    EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

// Each copy reads the address again and leaves the box as it was.
TEST_F(MainWindowOnWindows, ClickCopiesTheAddressAfreshAndLeavesTheTextBox)
{
    form.txtIP.Text(u"203.0.113.9");
    gui::Clipboard::SetText(u"(before the copy)");
    ::SendMessageW(ControlWindow(form.cmbClip), BM_CLICK, 0, 0);
    EXPECT_EQ(form.txtIP.Text(), u"203.0.113.9");
    EXPECT_EQ(runtime::ToUtf8(gui::Clipboard::GetText()), LocalIPNow());
}

TEST_F(MainWindowOnWindows, ClosingTheWindowUnloadsTheFormAndHidesIt)
{
    ::SendMessageW(FormWindow(form), WM_CLOSE, 0, 0);
    EXPECT_FALSE(form.Loaded());
    EXPECT_FALSE(::IsWindowVisible(FormWindow(form)));
}

}

}  // namespace pondmark
