/*
 * Estimates how long bytes occupy the line and derives wait limits from that: SendBound and
 * DrainBound both take one and a half times LineTime plus a margin, then cap the result.
 */
#include "LineTiming.h"

#include <algorithm>

namespace {
constexpr int64_t WidestFrameBits = 12;
constexpr std::chrono::milliseconds SendMargin{1000};
constexpr std::chrono::milliseconds DrainMargin{250};
constexpr std::chrono::milliseconds DrainLimit{10000};
} // namespace

std::chrono::milliseconds LineTime(size_t bytes, int32_t speed) {
    // A speed of zero or less counts as 1 bit/s, which keeps the division valid.
    const int64_t bitsPerSecond = std::max<int64_t>(speed, 1);
    const int64_t bits = static_cast<int64_t>(std::min<size_t>(bytes, INT32_MAX)) * WidestFrameBits;
    // Rounded up: 10 bytes at 9600 bit/s are 120 bits, 12.5 ms, given as 13.
    return std::chrono::milliseconds((bits * 1000 + bitsPerSecond - 1) / bitsPerSecond);
}

int32_t SendBound(size_t bytes, int32_t speed) {
    const auto bound = LineTime(bytes, speed) * 3 / 2 + SendMargin;
    return static_cast<int32_t>(std::min<int64_t>(bound.count(), INT32_MAX));
}

std::chrono::milliseconds DrainBound(int32_t unsent, int32_t speed) {
    if (unsent <= 0)
        return std::chrono::milliseconds(0);
    const auto need = LineTime(static_cast<size_t>(unsent), speed) * 3 / 2 + DrainMargin;
    // 10000 bytes at 9600 bit/s need 12500 ms, so 19000 with factor and margin, cut to 10000.
    return std::min(need, DrainLimit);
}

std::string SendFailureReason(int32_t sent, size_t total, int32_t code, const std::string& text) {
    return "Sent " + std::to_string(std::max(sent, 0)) + " of " + std::to_string(total) +
           " bytes: " + text + " (" + std::to_string(code) + ")";
}
