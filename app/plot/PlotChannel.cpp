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
    const int64_t capacity = static_cast<int64_t>(Capacity);
    while (from < to) {
        const TLevel* whole = nullptr;
        for (auto level = Levels.rbegin(); level != Levels.rend(); ++level)
            if (from % level->Size == 0 && from + level->Size <= to) {
                whole = &*level;
                break;
            }
        if (whole) {
            result.Add(whole->Blocks[static_cast<size_t>((from % capacity) / whole->Size)]);
            from += whole->Size;
            continue;
        }
        // Up to the next block boundary value by value.
        const int64_t stop = std::min(to, (from / BlockSizes[0] + 1) * BlockSizes[0]);
        size_t slot = static_cast<size_t>(from % capacity);
        for (; from < stop; ++from, ++slot)
            result.Add(Chunks[slot / ChunkValues][slot % ChunkValues]);
    }
    return result;
}

void ReduceToColumns(const TPlotChannel& channel, int64_t from, int64_t to, int columns,
                     std::vector<TMinMax>& out) {
    out.assign(static_cast<size_t>(std::max(columns, 0)), TMinMax{});
    for (int c = 0; c < columns; ++c)
        out[static_cast<size_t>(c)] = channel.Extremes(ColumnStart(from, to, columns, c),
                                                       ColumnStart(from, to, columns, c + 1));
}
