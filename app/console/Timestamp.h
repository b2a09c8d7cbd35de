#pragma once
// How the console shows when a line's first byte was read.

#include <cstdint>
#include <string>

// "HH:MM:SS.mmm" in local time, for ms since the epoch; "--:--:--.---"
// for a time that is not known (negative).
std::string FormatTimestamp(int64_t timeMs);
