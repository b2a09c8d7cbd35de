#pragma once
// One received line as the plot reads it, decided per line without
// settings: numbers in columns (separated by commas, semicolons, tabs or
// spaces), NAME:VALUE or NAME=VALUE pairs, or a header naming the columns.
// nan and inf are gaps. A line without a number, or mixing words with bare
// numbers as log text does, is passed over.

#include <string_view>
#include <utility>
#include <vector>

struct TParsedLine {
    enum class TKind { Nothing, Columns, Named, Header };
    TKind Kind = TKind::Nothing;
    // Columns: the value of column i (NaN for a gap).
    std::vector<double> Values;
    // Named: each pair's name and value, in the order of the line.
    std::vector<std::pair<std::string_view, double>> Pairs;
    // Header: the name of column i; empty leaves its name as it is.
    std::vector<std::string_view> Names;
};

// The views in `parsed` point into `line`. `parsed` keeps its capacity, so a
// stream of lines allocates nothing.
void ParsePlotLine(std::string_view line, TParsedLine& parsed);

// A whole field as a number: optional sign, digits with a decimal point
// and an exponent. nan, inf and values beyond a double give NaN with
// `gap`; false for anything else.
bool ParsePlotNumber(std::string_view field, double& value, bool& gap);
