// The simulated wrong speed: bit by bit what a receiver samples, worked out
// by hand for a few bytes; at the same speed every byte arrives unchanged.

#include "UartResample.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<TSampledByte>;

TEST(UartResample, SameSpeedKeepsEveryByte) {
    std::string all;
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<char>(value));
    for (const double speed : {1200.0, 74880.0, 1500000.0}) {
        const Bytes sampled = ResampleUart(all, speed, speed);
        ASSERT_EQ(sampled.size(), all.size()) << speed;
        EXPECT_EQ(DeliverSampled(sampled, true, false), all) << speed;
        for (const TSampledByte& byte : sampled)
            EXPECT_FALSE(byte.FramingError) << speed;
    }
}

TEST(UartResample, WorkedOutByHand) {
    const struct {
        const char* Name;
        std::string Sent;
        double SentAt, ReadAt;
        Bytes Expected;
    } cases[] = {
        // 'a' is 0 10000110 1 on the line; a receiver twice as fast sees
        // start, d0 twice, d1 twice ... and misses the stop bit; it starts
        // again at the fall into d7 and samples the idle line after it.
        {"twice as fast", "a", 9600, 19200, {{0x06, true}, {0xFE, false}}},
        // Half as fast: the check in the middle of the start bit finds d0
        // high, a glitch; the fall into d1 starts a byte that runs into idle.
        {"half as fast", "a", 19200, 9600, {{0xFE, false}}},
        // A NUL is low for nine bits: a fast receiver sees one long low, one
        // NUL with a framing error, and waits for the line to rise.
        {"NUL far too slow", std::string(1, '\0'), 9600, 115200, {{0x00, true}}},
        // Far slower: one sampled bit spans a whole byte and more; the idle
        // line after it is all the receiver sees, so nothing but a glitch.
        {"far too fast", "tick 1\r\n", 1500000, 1200, {}},
        {"no speed", "a", 0, 9600, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResampleUart(c.Sent, c.SentAt, c.ReadAt), c.Expected) << c.Name;
}

TEST(UartResample, DamagedBytesAsARawOrCheckingLineDeliversThem) {
    const Bytes sampled = {{'A', false}, {0x86, true}, {'B', false}};
    EXPECT_EQ(DeliverSampled(sampled, false, false), "A\x86"
                                                     "B")
        << "raw: as sampled";
    EXPECT_EQ(DeliverSampled(sampled, true, false), std::string("A\0B", 3)) << "INPCK: a NUL";
    EXPECT_EQ(DeliverSampled(sampled, true, true), "AB") << "INPCK and IGNPAR: dropped";
}

} // namespace
