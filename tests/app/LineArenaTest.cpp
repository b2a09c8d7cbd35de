#include "LineArena.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

namespace {
struct THeld {
    std::string Bytes;
    TLineArena::TPlace Place;
};

// Lines of every size a console line can have go in, the oldest go out as
// a trim lets them go: every line still held reads as it was added, and
// the arena holds little more than their bytes.
void AddAndRelease(bool large, size_t spareLimit) {
    TLineArena arena;
    arena.SetLarge(large);
    arena.SetSpareLimit(spareLimit);
    const size_t blockBytes = large ? TLineArena::LargeBlockBytes : TLineArena::SmallBlockBytes;
    std::mt19937 random(large ? 7 : 11);
    std::deque<THeld> held;
    size_t heldBytes = 0;
    for (int round = 0; round < 4000; ++round) {
        const size_t size = random() % 3 == 0 ? 4098 : random() % 200;
        std::string bytes(size, static_cast<char>('a' + round % 26));
        if (size > 0)
            bytes.front() = static_cast<char>(round);
        held.push_back({bytes, arena.Add(bytes)});
        heldBytes += size;
        if (random() % 50 == 0) {
            size_t drop = random() % (held.size() + 1);
            for (; drop > 0; --drop) {
                heldBytes -= held.front().Bytes.size();
                held.pop_front();
            }
            arena.ReleaseBefore(held.empty() ? TLineArena::NoBlock : held.front().Place.Block);
        }
        for (const THeld& line : held)
            ASSERT_EQ(line.Place.Bytes, line.Bytes) << "round " << round;
        // A block ends early at most by a line's size.
        ASSERT_LE(arena.BlocksHeld(), heldBytes / (blockBytes - 4098) + 2) << "round " << round;
    }
}
} // namespace

TEST(LineArena, HeldLinesStayIntactWhileOldBlocksGo) {
    AddAndRelease(false, 0);
    AddAndRelease(false, 4 * TLineArena::SmallBlockBytes);
    AddAndRelease(true, 2 * TLineArena::LargeBlockBytes);
}

// A released block within the spare limit takes the next lines: a stream
// that drops as much as it adds touches no fresh memory.
TEST(LineArena, ReusesReleasedBlocksWithinTheSpareLimit) {
    TLineArena arena;
    arena.SetSpareLimit(TLineArena::SmallBlockBytes);
    const std::string line(1000, 'x');
    const TLineArena::TPlace first = arena.Add(line);
    TLineArena::TPlace last = first;
    while (last.Block == first.Block)
        last = arena.Add(line);
    arena.ReleaseBefore(last.Block);
    TLineArena::TPlace next = last;
    while (next.Block == last.Block)
        next = arena.Add(line);
    EXPECT_EQ(next.Bytes.data(), first.Bytes.data());
    EXPECT_EQ(next.Bytes, line);
    EXPECT_EQ(last.Bytes, line);
}
