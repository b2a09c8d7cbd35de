#include "PlotChannel.h"

#include <algorithm>
#include <stdexcept>

TPlotChannel::TPlotChannel(int64_t since, size_t capacity)
    : Capacity(capacity), First(since), Next(since) {
    if (capacity == 0 || capacity % static_cast<size_t>(BlockSizes.back()) != 0)
        throw std::invalid_argument("plot capacity must be a multiple of the largest block");
    Chunks.resize((capacity + ChunkValues - 1) / ChunkValues);
    for (const int64_t size : BlockSizes)
        Levels.push_back({size, std::vector<TMinMax>(capacity / static_cast<size_t>(size))});
}

int64_t TPlotChannel::Oldest() const {
    return std::max(First, Next - static_cast<int64_t>(Capacity));
}

void TPlotChannel::Append(double value) {
    const size_t slot = static_cast<size_t>(Next % static_cast<int64_t>(Capacity));
    std::unique_ptr<double[]>& chunk = Chunks[slot / ChunkValues];
    if (!chunk)
        chunk = std::make_unique<double[]>(ChunkValues);
    chunk[slot % ChunkValues] = value;
    for (TLevel& level : Levels) {
        TMinMax& block = level.Blocks[slot / static_cast<size_t>(level.Size)];
        // A block's first sample starts its summary over: the slot's last
        // round is gone.
        if (Next % level.Size == 0)
            block = TMinMax{};
        block.Add(value);
    }
    ++Next;
}

double TPlotChannel::Value(int64_t sample) const {
    if (sample < Oldest() || sample >= Next)
        return std::numeric_limits<double>::quiet_NaN();
    const size_t slot = static_cast<size_t>(sample % static_cast<int64_t>(Capacity));
    return Chunks[slot / ChunkValues][slot % ChunkValues];
}

// A block's summary holds exactly its samples when the whole block lies
// among the samples held: the ring has not yet reused its slot.
TMinMax TPlotChannel::Extremes(int64_t from, int64_t to) const {
    from = std::max(from, Oldest());
    to = std::min(to, Next);
    TMinMax result;
    if (from >= to)
        return result;
    constexpr int64_t Smallest = BlockSizes[0];
    // The slot moves along with the sample: one division for the range.
    size_t slot = static_cast<size_t>(from % static_cast<int64_t>(Capacity));
    while (from < to) {
        if (from % Smallest == 0 && from + Smallest <= to) {
            // The largest block that starts here and ends in the range.
            size_t level = BlockSizes.size() - 1;
            while (level > 0 && (from % BlockSizes[level] != 0 || from + BlockSizes[level] > to))
                --level;
            const int64_t size = BlockSizes[level];
            result.Add(Levels[level].Blocks[slot / static_cast<size_t>(size)]);
            from += size;
            slot += static_cast<size_t>(size);
        } else {
            // Up to the next block boundary value by value; a block never
            // spans two chunks.
            const int64_t stop = std::min(to, (from / Smallest + 1) * Smallest);
            const double* value = &Chunks[slot / ChunkValues][slot % ChunkValues];
            for (const double* end = value + (stop - from); value < end; ++value)
                result.Add(*value);
            slot += static_cast<size_t>(stop - from);
            from = stop;
        }
        if (slot == Capacity)
            slot = 0;
    }
    return result;
}

void ReduceToColumns(const TPlotChannel& channel, int64_t from, int64_t to, int columns,
                     std::vector<TMinMax>& out) {
    out.assign(static_cast<size_t>(std::max(columns, 0)), TMinMax{});
    if (columns <= 0)
        return;
    // Few samples a column: one pass over them beats a search per column.
    if (to - from < 16 * static_cast<int64_t>(columns)) {
        if (to <= from)
            return;
        // The columns' starts one after another, as ColumnStart gives them,
        // without a division for each.
        const int64_t step = (to - from) / columns, rest = (to - from) % columns;
        int64_t carry = rest;
        int c = 0;
        int64_t next = from + step;
        channel.VisitRuns(from, to, [&](int64_t sample, const double* values, int64_t count) {
            for (int64_t i = 0; i < count;) {
                while (sample + i >= next && c + 1 < columns) {
                    ++c;
                    next += step;
                    carry += rest;
                    if (carry >= columns) {
                        carry -= columns;
                        ++next;
                    }
                }
                const int64_t stop = c + 1 < columns ? std::min(count, next - sample) : count;
                TMinMax& column = out[static_cast<size_t>(c)];
                for (; i < stop; ++i)
                    column.Add(values[i]);
            }
        });
        return;
    }
    for (int c = 0; c < columns; ++c)
        out[static_cast<size_t>(c)] = channel.Extremes(ColumnStart(from, to, columns, c),
                                                       ColumnStart(from, to, columns, c + 1));
}
