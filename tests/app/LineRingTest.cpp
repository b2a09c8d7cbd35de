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
