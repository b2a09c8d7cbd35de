#pragma once
// Axis arithmetic for the plot: tick steps people read easily, and the Y
// range that fits the data shown with a margin.

#include <vector>

// Ticks at multiples of 1, 2 or 5 times a power of ten, about `wanted` of
// them between low and high (inclusive). `integers` keeps the step at 1 or
// more, for sample numbers.
std::vector<double> PlotTicks(double low, double high, int wanted, bool integers = false);

struct TPlotRange {
    double Low = 0;
    double High = 1;
};
// The range for values between min and max, with a margin on each side; a
// flat line gets a range around it.
TPlotRange FitWithMargin(double min, double max);
