// What the progress bar shows, read from lrzsz's reports, and where
// received files land when a name is taken.

#include "DeviceSide.h"
#include "ReceivedFiles.h"
#include "ScratchDir.h"
#include "TransferProgress.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The XMODEM and YMODEM reports count 128-byte sectors beside rounded kilobytes, and the sector
// figure is the one expected: 2209 sectors are 282,752 bytes, which the report rounds to 276k. A
// total is expected only where the line gives one after the slash, and a line with no byte count
// must give no report at all.
TEST(TransferProgress, ReadsLrzszReports) {
    const struct {
        const char* line;
        std::optional<uint64_t> bytes;
        std::optional<uint64_t> total;
    } rows[] = {
        {"Xmodem sectors/kbytes sent:  36/ 4k", 36 * 128, std::nullopt},
        {"Ymodem sectors/kbytes sent: 2209/276k", 2209 * 128, std::nullopt},
        {"Bytes Sent:  46080/ 300000   BPS:4043886  ETA 00:00", 46080, 300000},
        {"Bytes received:   10240/ 300000   BPS:6593440 ETA 00:00", 10240, 300000},
        {"Bytes received:  300032   BPS:236938", 300032, std::nullopt},
        {"Sending: f.bin", std::nullopt, std::nullopt},
        {"Retry 0: Receiver Cancelled", std::nullopt, std::nullopt},
        {"Bytes Sent:", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto got = ParseProgressReport(row.line);
        // Asserted first, since the lines below dereference both values.
        ASSERT_EQ(got.has_value(), row.bytes.has_value()) << row.line;
        if (!got)
            continue;
        EXPECT_EQ(got->Bytes, *row.bytes) << row.line;
        EXPECT_EQ(got->Total, row.total) << row.line;
    }
}

TEST(TransferProgress, SaysBytesPercentRateAndTimeLeft) {
    TTransferProgress p;
    p.Bytes = 48128;
    p.Total = 181232;
    EstimateRate(p, std::chrono::milliseconds(4000));
    // 48,128 of 181,232 is 26.6%, shown rounded down. Over 4 s that makes 12,032 bytes a second,
    // and the 133,104 bytes left take 11.06 s at that rate.
    EXPECT_EQ(ProgressText(p), "48,128 of 181,232 bytes (26%), 12.0 kB/s, 0:11 left");
    p.Total.reset();
    EstimateRate(p, std::chrono::milliseconds(4000));
    // Without a total there is neither a percentage nor a time left, so both parts drop out of the
    // text.
    EXPECT_EQ(ProgressText(p), "48,128 bytes, 12.0 kB/s");
    EXPECT_EQ(ProgressPercent(p), std::nullopt);
    // A total of zero is a known size, unlike no total, and must not lead to a division by zero.
    p.Total = 0;
    EXPECT_EQ(ProgressPercent(p), 100) << "an empty file is done at once";
    EXPECT_EQ(GroupedNumber(1234567890), "1,234,567,890");
    EXPECT_EQ(GroupedNumber(999), "999");
}

TEST(ReceivedFiles, ATakenNameIsReplacedKeptBesideOrSkippedAsAnswered) {
    const struct {
        TExistingFile answer;
        const char* landed;
        // What fw.bin holds afterwards: the old content, unless the answer was Replace.
        const char* original;
    } rows[] = {
        {TExistingFile::Replace, "fw.bin", "new"},
        {TExistingFile::KeepBoth, "fw.bin.1", "old"},
        {TExistingFile::Skip, nullptr, "old"},
    };
    for (const auto& row : rows) {
        ScratchDir target;
        WriteFile(target.Path() + "fw.bin", "old");
        WriteFile(target.Path() + "other.bin", "x");
        TPlacement placement;
        {
            TReceiveFolder folder(target.Path());
            ASSERT_TRUE(folder.Ok());
            WriteFile(folder.Path() + "/fw.bin", "new");
            WriteFile(folder.Path() + "/fresh.bin", "fresh");
            // "new" and "fresh" are 3 and 5 bytes.
            EXPECT_EQ(folder.BytesSoFar(), 8u);
            // Only fw.bin is taken in the target, so the answer matters for that file alone;
            // fresh.bin must land under its own name in each row.
            placement = PlaceReceivedFiles(folder.Path(), target.Path(),
                                           [&](const std::string&) { return row.answer; });
        }
        EXPECT_EQ(placement.Problem, "");
        EXPECT_EQ(ReadFile(target.Path() + "fw.bin"), row.original);
        EXPECT_EQ(ReadFile(target.Path() + "fresh.bin"), "fresh");
        EXPECT_EQ(ReadFile(target.Path() + "other.bin"), "x");
        if (row.landed) {
            EXPECT_EQ(ReadFile(target.Path() + row.landed), "new");
        }
        EXPECT_EQ(placement.Skipped.size(), row.landed ? 0u : 1u);
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(target.Path()))
            ++entries;
        // fw.bin, other.bin and fresh.bin make three, and KeepBoth adds fw.bin.1. The count comes
        // after the block above has destroyed the TReceiveFolder, so a folder left behind in the
        // target would show as one more entry.
        EXPECT_EQ(entries, row.answer == TExistingFile::KeepBoth ? 4u : 3u)
            << "the private folder is removed";
    }
}

} // namespace
