/*
 * Turns the lines lrzsz prints into byte counts, and byte counts into the text of a progress
 * display. EstimateRate fills in the speed and time left from Bytes and Total, so it has to run
 * before ProgressText, which only formats what it finds. An unknown total leaves out the
 * percentage and the time left.
 */
#include "TransferProgress.h"

#include <cstdio>

// The rate is the average since the start. For example, 1500 of 6000 bytes after 500 ms give 3000
// bytes per second, and the other 4500 take 1.5 s, which adding 0.5 rounds to 2. Left stays empty
// without a total, at zero speed, or once Bytes exceeds Total.
void EstimateRate(TTransferProgress& progress, std::chrono::milliseconds elapsed) {
    progress.Left.reset();
    if (elapsed.count() <= 0) {
        progress.BytesPerSecond = 0;
        return;
    }
    progress.BytesPerSecond =
        static_cast<double>(progress.Bytes) * 1000.0 / static_cast<double>(elapsed.count());
    if (progress.Total && progress.BytesPerSecond > 0 && *progress.Total >= progress.Bytes)
        progress.Left = std::chrono::seconds(static_cast<int64_t>(
            static_cast<double>(*progress.Total - progress.Bytes) / progress.BytesPerSecond + 0.5));
}

std::optional<int> ProgressPercent(const TTransferProgress& progress) {
    if (!progress.Total)
        return std::nullopt;
    // An empty file counts as complete, which also avoids dividing by zero. Below the total the
    // division rounds down, so 299999 of 300000 shows 99.
    if (*progress.Total == 0 || progress.Bytes >= *progress.Total)
        return 100;
    return static_cast<int>(progress.Bytes * 100 / *progress.Total);
}

std::string GroupedNumber(uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so earlier insertions don't shift later positions: "1234567" becomes
    // "1234,567", then "1,234,567".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

std::string ProgressText(const TTransferProgress& progress) {
    std::string text = GroupedNumber(progress.Bytes);
    if (progress.Total)
        text += " of " + GroupedNumber(*progress.Total) + " bytes (" +
                std::to_string(*ProgressPercent(progress)) + "%)";
    else
        text += " bytes";
    char rate[32];
    std::snprintf(rate, sizeof rate, ", %.1f kB/s", progress.BytesPerSecond / 1000.0);
    text += rate;
    if (progress.Left) {
        const auto s = progress.Left->count();
        char left[32];
        std::snprintf(left, sizeof left, ", %lld:%02lld left", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
        text += left;
    }
    return text;
}

namespace {

// The number after `label`, skipping blanks; and after a '/' a second.
std::optional<TReportedProgress> NumbersAfter(std::string_view line, std::string_view label,
                                              uint64_t unit, bool secondIsTotal) {
    const size_t at = line.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    size_t i = at + label.size();
    const auto number = [&]() -> std::optional<uint64_t> {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size() || line[i] < '0' || line[i] > '9')
            return std::nullopt;
        uint64_t value = 0;
        // The bound stops reading digits before the value can overflow, and leaves room for
        // multiplying by a unit of 128.
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && value < (1ull << 50))
            value = value * 10 + static_cast<uint64_t>(line[i++] - '0');
        return value;
    };
    const auto first = number();
    if (!first)
        return std::nullopt;
    TReportedProgress report{*first * unit, std::nullopt};
    if (secondIsTotal && i < line.size() && line[i] == '/') {
        ++i;
        // When no number follows the slash, Total stays empty but the byte count is still
        // reported.
        report.Total = number();
    }
    return report;
}

} // namespace

// sx and sb: "Xmodem sectors/kbytes sent:  36/ 4k" counts 128-byte
// sectors; sz: "Bytes Sent:  46080/ 300000   BPS:..."; rz at -vvv:
// "Bytes received:   10240/ 300000   BPS:...".
std::optional<TReportedProgress> ParseProgressReport(std::string_view line) {
    // The number after this slash is in kbytes, not a total, so it is ignored; 36 sectors give
    // 4608 bytes.
    if (auto sectors = NumbersAfter(line, "sectors/kbytes sent:", 128, false))
        return sectors;
    if (auto sent = NumbersAfter(line, "Bytes Sent:", 1, true))
        return sent;
    return NumbersAfter(line, "Bytes received:", 1, true);
}
