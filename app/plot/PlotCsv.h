#pragma once
// The plot's history as CSV: a header of channel names, then a row per
// sample held, a column per channel; a gap is an empty field.

#include "PlotHistory.h"

#include <functional>
#include <string>
#include <string_view>

// Hands the text to `write` in pieces of about a megabyte; stops and
// returns false when a write fails.
bool WritePlotCsv(const TPlotHistory& history, const std::function<bool(std::string_view)>& write);

// A value as the shortest text that reads back as the same double.
void AppendPlotValue(std::string& out, double value);
