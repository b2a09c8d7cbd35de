#pragma once
// The window benchmark's figures, each against the plain read() loop of the
// same run, and the bars the window is held to.

#include "PtyFlood.h"
#include "WindowDriver.h"

#include <vector>

struct PlainFigures {
    std::vector<DrainResult> Text, Binary;
    DrainResult Paced;
};

void PrintWindowReport(const WindowFigures& window, const PlainFigures& plain,
                       const WindowRunSettings& settings);
