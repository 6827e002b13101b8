#pragma once

// Twips and pixels. Forms and screens are measured in twips (1/1440 inch) as the run time has
// always done; controls inside a form are measured in the pixels of the form's scale. The
// number of twips in a pixel comes from the screen's logical resolution, so on a 96 dpi
// screen it is exactly 15 in both directions.

#include "platform/Export.h"

#include <cmath>
#include <limits>

namespace pondmark {

namespace gui {

inline constexpr float TwipsPerInch = 1440.0f;

// Design-time placement of a control, in twips, relative to its container's client area.
struct Placement {
    float left { 0.0f };
    float top { 0.0f };
    float width { 0.0f };
    float height { 0.0f };
};

// A length in twips to whole pixels at `twipsPerPixel`, rounded to the nearest pixel so that a
// value computed in single precision lands on the pixel it means.
[[nodiscard]] inline int TwipsToPixels(float twips, float twipsPerPixel) noexcept
{
    const float pixels = std::round(twips / twipsPerPixel);
    if (std::isnan(pixels))
        return 0;
    // Window geometry is int; a value beyond it (only from a nonsensical caller) is clamped.
    constexpr auto limit = static_cast<float>(std::numeric_limits<int>::max() / 2);
    if (!(pixels < limit))
        return std::numeric_limits<int>::max() / 2;
    if (!(pixels > -limit))
        return -std::numeric_limits<int>::max() / 2;
    return static_cast<int>(pixels);
}

[[nodiscard]] inline float PixelsToTwips(int pixels, float twipsPerPixel) noexcept
{
    return static_cast<float>(pixels) * twipsPerPixel;
}

}

}  // namespace pondmark
