// The reduction to a pane's columns must give each column exactly the
// extremes a scan of its samples gives, for any data, any range and any
// width, also after the ring has wrapped and for a channel that began late.

#include "PlotChannel.h"
#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TMinMax Scan(const TPlotChannel& channel, int64_t from, int64_t to) {
    TMinMax result;
    for (int64_t s = from; s < to; ++s) {
        const double value = channel.Value(s);
        if (std::isnan(value))
            continue;
        result.Min = std::min(result.Min, value);
        result.Max = std::max(result.Max, value);
    }
    return result;
}

double RandomValue(TSeededRandom& random) {
    switch (random.Next(20)) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return 1e300 * (random.Next(2) ? 1 : -1);
    default:
        return static_cast<double>(random.Next(2000001)) / 1000.0 - 1000.0;
    }
}

TEST(PlotReduction, EachColumnHoldsWhatAScanOfItsSamplesFinds) {
    constexpr size_t Capacity = 20000;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        TSeededRandom random(seed);
        const int64_t since = random.Next(3) == 0 ? random.Next(30000) : 0;
        TPlotChannel channel(since, Capacity);
        // Up to twice around the ring; long runs of gaps now and then.
        const int64_t count = random.Next(2 * Capacity + 1);
        const bool gappy = random.Next(4) == 0;
        for (int64_t i = 0; i < count; ++i)
            channel.Append(gappy && random.Next(3) ? std::nan("") : RandomValue(random));
        for (int round = 0; round < 20; ++round) {
            // Ranges may reach past what is held on both sides.
            const int64_t from =
                since + static_cast<int64_t>(random.Next(static_cast<uint32_t>(count + 100))) - 50;
            const int64_t to = from + random.Next(static_cast<uint32_t>(count + 100));
            const int columns = 1 + static_cast<int>(random.Next(2000));
            std::vector<TMinMax> reduced;
            ReduceToColumns(channel, from, to, columns, reduced);
            ASSERT_EQ(reduced.size(), static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                const TMinMax expected = Scan(channel, ColumnStart(from, to, columns, c),
                                              ColumnStart(from, to, columns, c + 1));
                const TMinMax& got = reduced[static_cast<size_t>(c)];
                ASSERT_EQ(got.Empty(), expected.Empty())
                    << "seed " << seed << " range " << from << ".." << to << " column " << c;
                if (!expected.Empty()) {
                    ASSERT_EQ(got.Min, expected.Min) << "seed " << seed << " column " << c;
                    ASSERT_EQ(got.Max, expected.Max) << "seed " << seed << " column " << c;
                }
            }
        }
    }
}

TEST(PlotReduction, CapacityMustFitTheBlocks) {
    EXPECT_THROW(TPlotChannel(0, 12345), std::invalid_argument);
}

} // namespace
