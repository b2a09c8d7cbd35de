#pragma once
// One channel's history: a ring of the newest values (the oldest dropped
// first), indexed by the sample number all channels share, with minima and
// maxima kept per block at several block sizes, so the extremes of any
// range cost a few summaries and the odd values at its ends instead of a
// scan of every value.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The extremes of some values; NaN gaps are left out. Empty when none.
struct TMinMax {
    double Min = std::numeric_limits<double>::infinity();
    double Max = -std::numeric_limits<double>::infinity();
    bool Empty() const { return Min > Max; }
    // A NaN compares false both ways and changes nothing. Written so the
    // compiler uses min and max instructions: noisy data defeats branches.
    void Add(double value) {
        Min = value < Min ? value : Min;
        Max = value > Max ? value : Max;
    }
    void Add(const TMinMax& other) {
        Min = other.Min < Min ? other.Min : Min;
        Max = other.Max > Max ? other.Max : Max;
    }
};

class TPlotChannel {
  public:
    static constexpr size_t DefaultCapacity = 1'000'000;
    // Summary block sizes, each a multiple of the one before; a capacity
    // must be a multiple of the largest.
    static constexpr std::array<int64_t, 5> BlockSizes = {16, 80, 400, 2000, 10000};

    // The channel's first value is sample `since`; it has none before.
    explicit TPlotChannel(int64_t since, size_t capacity = DefaultCapacity);

    // Sets the value of sample End(), the next; NaN for a gap.
    void Append(double value);
    int64_t Since() const { return First; }
    int64_t End() const { return Next; }
    // The oldest sample still held.
    int64_t Oldest() const;
    // NaN for a gap or a sample not held.
    double Value(int64_t sample) const;
    // The extremes of samples [from, to).
    TMinMax Extremes(int64_t from, int64_t to) const;
    // Calls visit(sample, values, count) for the held samples of [from, to)
    // in runs that lie together in memory, so a scan skips the ring's
    // arithmetic per value.
    template <class TVisit> void VisitRuns(int64_t from, int64_t to, TVisit&& visit) const;

  private:
    static constexpr size_t ChunkValues = 10000;
    struct TLevel {
        int64_t Size;
        std::vector<TMinMax> Blocks; // one per block slot in the ring
    };

    size_t Capacity;
    int64_t First; // the channel's first sample
    int64_t Next;  // the next sample to append
    // Filled as the ring first passes them, so a short history is small.
    std::vector<std::unique_ptr<double[]>> Chunks;
    std::vector<TLevel> Levels;
};

template <class TVisit>
void TPlotChannel::VisitRuns(int64_t from, int64_t to, TVisit&& visit) const {
    from = std::max(from, Oldest());
    to = std::min(to, Next);
    if (from >= to)
        return;
    // The capacity is a multiple of the chunk: a run ends at a chunk's end,
    // never at the ring's in the middle of one.
    size_t slot = static_cast<size_t>(from % static_cast<int64_t>(Capacity));
    while (from < to) {
        const size_t within = slot % ChunkValues;
        const int64_t count =
            std::min<int64_t>(to - from, static_cast<int64_t>(ChunkValues - within));
        visit(from, &Chunks[slot / ChunkValues][within], count);
        from += count;
        slot += static_cast<size_t>(count);
        if (slot == Capacity)
            slot = 0;
    }
}

// The columns of a pane `columns` wide showing samples [from, to): column c
// holds samples [ColumnStart(c), ColumnStart(c + 1)).
inline int64_t ColumnStart(int64_t from, int64_t to, int columns, int column) {
    return from + (to - from) * column / columns;
}

// Each column's extremes, so a redraw costs the pane's width, not the
// history's length.
void ReduceToColumns(const TPlotChannel& channel, int64_t from, int64_t to, int columns,
                     std::vector<TMinMax>& out);
