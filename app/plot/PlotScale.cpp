/*
 * Derives a tick step from the order of magnitude of a range, and widens a data range by a margin,
 * from the arguments alone.
 */
#include "PlotScale.h"

#include <cmath>

std::vector<double> PlotTicks(double low, double high, int wanted, bool integers) {
    std::vector<double> ticks;
    if (!(high > low) || wanted < 1 || !std::isfinite(high - low))
        return ticks;
    const double rough = (high - low) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // For 0 to 10 with 4 wanted, rough is 2.5 and power 1, so 5 is the first step large enough and
    // the ticks are 0, 5, 10.
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (power * factor >= rough) {
            step = power * factor;
            break;
        }
    if (integers && step < 1)
        step = 1;
    for (double tick = std::ceil(low / step) * step; tick <= high && ticks.size() < 100;
         tick += step)
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0 : tick);
    return ticks;
}

TPlotRange FitWithMargin(double min, double max) {
    // Written negated so that a NaN bound also gives the default range.
    if (!(min <= max))
        return {};
    double span = max - min;
    if (span <= std::abs(max) * 1e-12 || span == 0)
        span = std::max(std::abs(max) * 0.1, 1.0);
    const double margin = span * 0.05;
    return {min - margin - (max == min ? span / 2 : 0), max + margin + (max == min ? span / 2 : 0)};
}
