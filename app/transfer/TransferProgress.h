#pragma once
// How far a transfer is: the file's bytes so far, the size where it is
// known, the rate and the time left; and what lrzsz says about it on its
// error stream.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TTransferProgress {
    uint64_t Bytes = 0;
    std::optional<uint64_t> Total;
    double BytesPerSecond = 0;
    std::optional<std::chrono::seconds> Left;
};

// Fills the rate and the time left from the bytes so far and the time
// since the transfer started.
void EstimateRate(TTransferProgress& progress, std::chrono::milliseconds elapsed);

// "48,128 of 181,232 bytes (26%), 11.2 kB/s, 0:12 left"; without a size
// "48,128 bytes, 11.2 kB/s".
std::string ProgressText(const TTransferProgress& progress);
// Percent done, or nothing where the size is unknown.
std::optional<int> ProgressPercent(const TTransferProgress& progress);

// 181232 -> "181,232".
std::string GroupedNumber(uint64_t value);

// One line of lrzsz's error stream (split at CR and LF): a progress
// report gives the bytes so far and perhaps the size.
struct TReportedProgress {
    uint64_t Bytes = 0;
    std::optional<uint64_t> Total;
};
std::optional<TReportedProgress> ParseProgressReport(std::string_view line);
