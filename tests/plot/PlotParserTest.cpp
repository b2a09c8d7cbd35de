// Numbers as the plot reads a field: what counts as one, what is a gap.

#include "PlotLineParser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Three outcomes in two fields: not a number, a number to plot, or a number that leaves a gap. The
// last is still IsNumber, so the field counts as a value and not as text.
struct NumberRow {
    const char* Field;
    bool IsNumber;
    double Value; // NaN: a gap
};

class PlotNumbers : public testing::TestWithParam<NumberRow> {};

TEST_P(PlotNumbers, ReadAsWritten) {
    const NumberRow& row = GetParam();
    double value = 0;
    bool gap = false;
    ASSERT_EQ(ParsePlotNumber(row.Field, value, gap), row.IsNumber) << row.Field;
    // Value and gap have no agreed meaning for a field that was refused, so they are not looked
    // at.
    if (!row.IsNumber)
        return;
    EXPECT_EQ(gap, std::isnan(row.Value)) << row.Field;
    // NaN compares unequal to itself, so the value is compared just for fields that are no gap.
    if (!gap) {
        EXPECT_EQ(value, row.Value) << row.Field;
    }
}

// The whole field has to be a number: "12V" and "1.2.3" begin like one and are refused, as is
// "nano", which begins with "nan". 1e400 is well formed but too large for a double, so it is a
// gap.
INSTANTIATE_TEST_SUITE_P(Plot, PlotNumbers,
                         testing::Values(NumberRow{"0", true, 0}, NumberRow{"-12", true, -12},
                                         NumberRow{"+7.25", true, 7.25},
                                         NumberRow{"1e3", true, 1000},
                                         NumberRow{"-2.5E-2", true, -0.025},
                                         NumberRow{".5", true, 0.5}, NumberRow{"nan", true, NAN},
                                         NumberRow{"-NaN", true, NAN}, NumberRow{"INF", true, NAN},
                                         NumberRow{"-infinity", true, NAN},
                                         NumberRow{"1e400", true, NAN}, NumberRow{"", false, 0},
                                         NumberRow{"-", false, 0}, NumberRow{"+-1", false, 0},
                                         NumberRow{"--1", false, 0}, NumberRow{"1.2.3", false, 0},
                                         NumberRow{"0x1F", false, 0}, NumberRow{"12V", false, 0},
                                         NumberRow{"e5", false, 0}, NumberRow{"nano", false, 0},
                                         NumberRow{"1,5", false, 0}));

} // namespace
