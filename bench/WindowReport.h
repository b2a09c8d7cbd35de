#pragma once
// The window benchmark's figures, each against the plain read() loop of the
// same run, and the bars the window is held to.

#include "WindowDriver.h"

// A ratio is the median of the rounds' ratios, each round's window figure
// against its own plain loop.
void PrintWindowReport(const WindowFigures& window, const WindowRunSettings& settings);
