#include "LineRing.h"
#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <deque>

// Records added at the back and dropped from the front in every pattern,
// through growing and shrinking: the ring reads as a plain queue does.
TEST(LineRing, ReadsAsAQueueThroughGrowingAndShrinking) {
    TLineRing<uint64_t> ring;
    std::deque<uint64_t> model;
    TSeededRandom pick(5);
    uint64_t next = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t add = pick.Next(pick.Next(8) == 0 ? 500 : 40);
        for (uint32_t i = 0; i < add; ++i) {
            ring.push_back(next);
            model.push_back(next++);
        }
        const uint32_t drop = pick.Next(static_cast<uint32_t>(model.size()) + 1);
        ring.PopFront(drop);
        model.erase(model.begin(), model.begin() + drop);
        if (pick.Next(20) == 0)
            ring.ShrinkFor(pick.Next(300));
        if (pick.Next(200) == 0) {
            ring.clear();
            model.clear();
        }
        ASSERT_EQ(ring.size(), model.size()) << "round " << round;
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(ring[i], model[i]) << "round " << round << ", record " << i;
        if (!model.empty()) {
            ASSERT_EQ(ring.front(), model.front());
            ASSERT_EQ(ring.back(), model.back());
        }
    }
}

// A long list's ring outgrows small allocations into huge pages and, cut
// back, returns to them: no record is lost or moved out of order on the way.
TEST(LineRing, KeepsItsRecordsAcrossHugePagesAndBack) {
    TLineRing<uint64_t> ring;
    constexpr uint64_t Records = 3 * HugePageBytes / sizeof(uint64_t);
    for (uint64_t i = 0; i < Records; ++i)
        ring.push_back(i);
    ring.PopFront(Records - 100);
    for (uint64_t i = 0; i < 50; ++i)
        ring.push_back(Records + i);
    ring.ShrinkFor(200);
    ring.push_back(Records + 50);
    ASSERT_EQ(ring.size(), 151u);
    for (size_t i = 0; i < ring.size(); ++i)
        ASSERT_EQ(ring[i], Records - 100 + i) << "record " << i;
}
