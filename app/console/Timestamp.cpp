/*
 * Splits the time into whole seconds for the local clock and a millisecond remainder, which the
 * sign test keeps from being negative.
 */
#include "Timestamp.h"

#include <cstdio>
#include <ctime>

std::string FormatTimestamp(int64_t timeMs) {
    if (timeMs < 0)
        return "--:--:--.---";
    const time_t seconds = static_cast<time_t>(timeMs / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(timeMs % 1000));
    return text;
}
