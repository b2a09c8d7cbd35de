// Bounds that follow from what bytes need on the line.

#include "LineTiming.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(LineTiming, BoundsFollowTheLineSpeed) {
    const struct {
        const char* name;
        size_t bytes;
        int32_t speed;
        std::chrono::milliseconds need;
    } cases[] = {
        {"a 40-byte line at 300 bit/s", 40, 300, 1600ms},
        {"a line at 115200 bit/s", 42, 115200, 5ms},
        {"4 KiB at 9600 bit/s", 4096, 9600, 5120ms},
        {"nothing", 0, 9600, 0ms},
        {"no speed counts as 1 bit/s", 1, 0, 12000ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineTime(c.bytes, c.speed), c.need) << c.name;
        // A send gets what the bytes need and a margin on top.
        EXPECT_GT(SendBound(c.bytes, c.speed), c.need.count()) << c.name;
        EXPECT_GE(SendBound(c.bytes, c.speed), 1000) << c.name;
    }
}

TEST(LineTiming, DisconnectWaitsWhatUnsentBytesNeedWithinALimit) {
    EXPECT_EQ(DrainBound(0, 300), 0ms);
    // The tail of a line typed just before Disconnect at 300 bit/s needs
    // more than a second: it gets it.
    EXPECT_GT(DrainBound(40, 300), LineTime(40, 300));
    EXPECT_EQ(DrainBound(1 << 20, 300), 10s) << "a stuck queue never holds the window long";
}

TEST(LineTiming, FailureSaysHowMuchWentOut) {
    EXPECT_EQ(SendFailureReason(15360, 30002, 9997, "Timeout during operation"),
              "Sent 15360 of 30002 bytes: Timeout during operation (9997)");
    EXPECT_EQ(SendFailureReason(-1, 4, 5, "I/O error"), "Sent 0 of 4 bytes: I/O error (5)");
}

} // namespace
