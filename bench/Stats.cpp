/*
 * Boils a contender's runs down to a median and a relative spread, from which ratios and printed
 * figures are made, with 0 standing in where there is nothing to divide.
 */
#include "bench/Stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pondmark {

namespace bench {

double Figure::Median() const
{
    if (runs.empty())
        return 0.0;
    // A copy, so that sorting leaves runs in its own order.
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1)
        return sorted[middle];
    return (sorted[middle - 1] + sorted[middle]) / 2.0;
}

double Figure::Spread() const
{
    const double median = Median();
    if (runs.empty() || median == 0.0)
        return 0.0;
    const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
    // Runs 9, 10, 12 give 3 / 2 / 10 = 0.15.
    return (*high - *low) / 2.0 / median;
}

double Ratio(const Figure& a, const Figure& b, Better better)
{
    const double ma = a.Median();
    const double mb = b.Median();
    if (ma == 0.0 || mb == 0.0)
        return 0.0;
    // With Lower, medians of 2 and 3 give 1.5: a is better.
    return better == Better::Higher ? ma / mb : mb / ma;
}

std::string FormatFigure(const Figure& figure, int decimals)
{
    if (figure.Empty())
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f ±%.0f%%", decimals, figure.Median(), std::round(figure.Spread() * 100.0));
    return text;
}

}

}  // namespace pondmark
