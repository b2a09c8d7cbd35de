#pragma once
// The plot's history as CSV: a header of channel names, then a row per
// sample held, a column per channel; a gap is an empty field.

#include "PlotHistory.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The samples held, copied, so a file can be written from them while the
// history goes on (a million rows take longer than a window may wait).
struct TPlotTable {
    std::vector<std::string> Names;
    std::vector<std::vector<double>> Columns; // per channel, a value per sample
};
TPlotTable CopyPlotTable(const TPlotHistory& history);

// Hands the text to `write` in pieces of about a megabyte; stops and
// returns false when a write fails.
bool WritePlotCsv(const TPlotTable& table, const std::function<bool(std::string_view)>& write);
bool WritePlotCsv(const TPlotHistory& history, const std::function<bool(std::string_view)>& write);

// A value as the shortest text that reads back as the same double.
void AppendPlotValue(std::string& out, double value);
