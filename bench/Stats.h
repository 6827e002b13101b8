#pragma once

// Figures of a benchmark: the runs of one contender, their median and spread, and the ratio of
// two contenders measured in the same session.

#include <string>
#include <vector>

namespace pondmark {

namespace bench {

// How a figure reads: larger is better (GB/s, connections/s) or smaller is better (µs, ms, MB).
enum class Better { Higher, Lower };

struct Figure {
    std::vector<double> runs;

    [[nodiscard]] bool Empty() const noexcept { return runs.empty(); }
    [[nodiscard]] double Median() const;
    // Half the distance between the lowest and the highest run, relative to the median (0.05:
    // the runs lie within ±5 % of it).
    [[nodiscard]] double Spread() const;
};

// a relative to b, in the sense in which "more is better": a figure of 1.2 means a is 20 %
// better than b. For Better::Lower figures it is b / a. Taken from the medians.
[[nodiscard]] double Ratio(const Figure& a, const Figure& b, Better better);

// "1.234 ±3%"
[[nodiscard]] std::string FormatFigure(const Figure& figure, int decimals);

}

}  // namespace pondmark
