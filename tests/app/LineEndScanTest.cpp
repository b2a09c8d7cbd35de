// The fast scans for line ends must agree with a plain byte-by-byte reading
// wherever the CRs and LFs fall, also across their sixteen-byte blocks.

#include "LineEndScan.h"

#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Line ends from `from` on: a CR, or an LF without a CR before it.
size_t PlainLineEnds(const std::string& text, size_t from) {
    size_t ends = 0;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')))
            ++ends;
    return ends;
}

size_t PlainStartOfNewestLines(const std::string& text, size_t count) {
    for (size_t p = text.size(); p > 0; --p)
        if (text[p - 1] == '\n' && PlainLineEnds(text, p) >= count)
            return p;
    return std::string::npos;
}

TEST(LineEndScan, AgreesWithAPlainReadingForAnyBytes) {
    const char alphabet[] = {'\r', '\n', 'x', 'x', 'x', '\x8d', '\x0a' + 0x10};
    TSeededRandom pick(4242);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const uint32_t size = pick.Next(120);
        for (uint32_t i = 0; i < size; ++i)
            text += alphabet[pick.Next(round % 3 == 0 ? 2 : sizeof alphabet)];
        const size_t count = pick.Next(12);
        const std::string where = "round " + std::to_string(round);
        ASSERT_EQ(StartOfNewestLines(text, count), PlainStartOfNewestLines(text, count)) << where;

        const size_t from = pick.Next(size + 1), to = from + pick.Next(size - from + 1);
        size_t plainEnd = from;
        while (plainEnd < to && text[plainEnd] != '\r' && text[plainEnd] != '\n')
            ++plainEnd;
        ASSERT_EQ(FindLineEnd(text, from, to), plainEnd) << where;

        const TLineEndCount ends = CountLineEnds(text);
        ASSERT_EQ(ends.Lines, PlainLineEnds(text, 0)) << where;
        ASSERT_EQ(ends.EndBytes, static_cast<size_t>(std::count(text.begin(), text.end(), '\r') +
                                                      std::count(text.begin(), text.end(), '\n')))
            << where;
    }
}

// A run that reaches the cap is always seen; runs under half of it never
// raise the alarm, so under a stream of short lines the shortcut holds.
TEST(LineEndScan, SeesEveryRunThatMayReachTheCap) {
    const size_t cap = 4096;
    TSeededRandom pick(77);
    for (int round = 0; round < 400; ++round) {
        const uint32_t longest = round % 2 == 0 ? 2000 : 6000;
        std::string text;
        size_t longestRun = 0;
        while (text.size() < 30000) {
            const size_t run = pick.Next(longest);
            longestRun = std::max(longestRun, run);
            text += std::string(run, 'x') + (pick.Next(2) == 0 ? "\n" : "\r\n");
        }
        const std::string where = "round " + std::to_string(round);
        if (longestRun >= cap) {
            ASSERT_TRUE(MayWrap(text, cap)) << where;
        } else if (longestRun < cap / 2 - 8) {
            ASSERT_FALSE(MayWrap(text, cap)) << where;
        }
    }
}

} // namespace
