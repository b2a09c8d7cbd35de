#include "FakeTraffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {
// Bytes held for a monitor that does not read, before ticks are dropped.
constexpr size_t PendingLimit = 64 * 1024;
// A stream keeps about this much ready, so writes stay large.
constexpr size_t StreamReady = 16 * 1024;
} // namespace

TFakeTraffic::TFakeTraffic(const TFakeDeviceOptions& options) : Options(options) {
    Restart(Clock::now());
}

void TFakeTraffic::Restart(Clock::time_point now) {
    NextTick = now + std::chrono::milliseconds(Options.IntervalMs);
    Credit = 0;
    LastRefill = now;
    Line.clear();
    AfterCR = false;
}

// Three waves of about the same height a plot tells apart at a glance: a
// sine of 100 lines, a saw tooth of 20 and a square of 50.
static std::string WaveLine(unsigned n) {
    constexpr double Pi = 3.14159265358979323846;
    char line[64];
    std::snprintf(line, sizeof line, "sin:%.2f saw:%u square:%u\r\n",
                  10 * std::sin(2 * Pi * n / 100), n % 20, n / 25 % 2 * 10);
    return line;
}

void TFakeTraffic::AppendUnit(std::string& output) {
    if (Options.Waves) {
        output += WaveLine(++Counter);
        return;
    }
    if (!Options.Binary) {
        output += "tick " + std::to_string(++Counter) + "\r\n";
        return;
    }
    for (int i = 0; i < Options.BurstBytes; ++i)
        output.push_back(static_cast<char>(i % 256));
}

void TFakeTraffic::Produce(Clock::time_point now, std::string& output) {
    if (Streaming()) {
        while (output.size() < StreamReady)
            AppendUnit(output);
        return;
    }
    if (Options.IntervalMs == 0 || now < NextTick)
        return;
    if (output.size() < PendingLimit)
        AppendUnit(output);
    else if (!Options.Binary)
        ++Counter; // the lost line leaves a gap in the numbers
    NextTick += std::chrono::milliseconds(Options.IntervalMs);
    if (NextTick < now)
        NextTick = now + std::chrono::milliseconds(Options.IntervalMs);
}

void TFakeTraffic::Answer(const char* data, size_t size, std::string& output) {
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' && AfterCR) {
            AfterCR = false;
            continue;
        }
        AfterCR = c == '\r';
        if (c == '\r' || c == '\n') {
            if (output.size() < PendingLimit)
                output += "you sent: " + Line + "\r\n";
            Line.clear();
        } else if (Line.size() < PendingLimit) {
            Line.push_back(c);
        }
    }
}

size_t TFakeTraffic::Allowance(Clock::time_point now) {
    if (Options.RateBytesPerS == 0)
        return std::numeric_limits<size_t>::max();
    const double rate = Options.RateBytesPerS;
    // At most a tenth of a second's worth at once, so a reader that paused
    // does not get a burst far above the rate.
    const double most = std::max(rate / 10, 1.0);
    const double seconds = std::chrono::duration<double>(now - LastRefill).count();
    Credit = std::min(Credit + rate * seconds, most);
    LastRefill = now;
    return static_cast<size_t>(Credit);
}

void TFakeTraffic::Sent(size_t bytes) {
    if (Options.RateBytesPerS > 0)
        Credit -= static_cast<double>(bytes);
}

int TFakeTraffic::MsUntilDue(Clock::time_point now, size_t pending) const {
    if (Options.RateBytesPerS > 0) {
        // Wake for about a hundredth of a second's worth, not for every byte.
        const double rate = Options.RateBytesPerS;
        const double wanted = std::min(static_cast<double>(pending), std::max(rate / 100, 1.0));
        return wanted <= Credit ? 0 : static_cast<int>(std::ceil((wanted - Credit) * 1000 / rate));
    }
    if (Streaming() || Options.IntervalMs == 0)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(NextTick - now).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
