/*
 * Checks the screen's size and resolution in twips against the test X server, and the rounding of
 * twips to whole pixels.
 */
#include "platform/gui/Screen.h"
#include "platform/gui/Twips.h"
#include "tests/platform/gui/XvfbServer.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pondmark {

namespace {

using guitest::XvfbServer;

// The test server runs at 96 dpi, where a pixel is exactly 15 twips in each direction.
TEST(GuiScreen, TwipsPerPixelFollowsTheLogicalResolution)
{
    EXPECT_EQ(gui::Screen::TwipsPerPixelX(), 15.0f);
    EXPECT_EQ(gui::Screen::TwipsPerPixelY(), 15.0f);
}

TEST(GuiScreen, SizeIsTheWholeDisplayInTwips)
{
    // For a display of 1280 x 1024 this is 19200 by 15360 twips. Both are exact in a float, so
    // plain equality works.
    EXPECT_EQ(gui::Screen::Width(), static_cast<float>(XvfbServer::ScreenWidth) * 15.0f);
    EXPECT_EQ(gui::Screen::Height(), static_cast<float>(XvfbServer::ScreenHeight) * 15.0f);
}

struct TwipsRow {
    float twips;
    float twipsPerPixel;
    int pixels;
};

void PrintTo(const TwipsRow& row, std::ostream* out)
{
    *out << row.twips << " twips at " << row.twipsPerPixel << " twips per pixel";
}

class TwipsToPixels : public testing::TestWithParam<TwipsRow> { };

TEST_P(TwipsToPixels, RoundsToTheNearestPixel)
{
    EXPECT_EQ(gui::TwipsToPixels(GetParam().twips, GetParam().twipsPerPixel), GetParam().pixels);
}

// The rows around one half fix the rounding: 7 / 15 is 0.47 and gives 0, 8 / 15 is 0.53 and gives
// 1, and 8092.5 / 15 is exactly 539.5 and gives 540. The last row is far beyond int and must stop
// at 1073741823, which is 2^30 - 1.
INSTANTIATE_TEST_SUITE_P(GuiScreen, TwipsToPixels,
                         testing::Values(TwipsRow { 3015.0f, 15.0f, 201 }, TwipsRow { 8092.5f, 15.0f, 540 },
                                         TwipsRow { 7.0f, 15.0f, 0 }, TwipsRow { 8.0f, 15.0f, 1 },
                                         TwipsRow { -45.0f, 15.0f, -3 }, TwipsRow { 3015.0f, 7.5f, 402 },
                                         TwipsRow { 1e30f, 15.0f, 1073741823 }));

}

}  // namespace pondmark
