#pragma once
// The plot's channels: up to 32, made as lines first bring them, named by a
// header, a pair's name or their column number, all sharing one sample
// count (a data line is one sample; a channel a line does not mention gets
// a gap). Channels beyond 32 are counted as left out, never shown.

#include "PlotChannel.h"
#include "PlotLineParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TPlotHistory {
  public:
    static constexpr size_t MaxChannels = 32;
    static constexpr size_t MaxNameBytes = 64;

    explicit TPlotHistory(size_t capacity = TPlotChannel::DefaultCapacity);

    // Takes one parsed line: a header renames columns, a data line adds a
    // sample. True when the plot changed.
    bool Take(const TParsedLine& line);
    // Drops every sample and channel; the header's names stay for the
    // columns to come.
    void Clear();

    size_t ChannelCount() const { return Channels.size(); }
    const TPlotChannel& Channel(size_t index) const { return *Channels[index].Data; }
    const std::string& Name(size_t index) const { return Channels[index].Name; }
    // Samples ever added since the last Clear; the first held is Oldest().
    int64_t SampleCount() const { return Samples; }
    int64_t Oldest() const;
    bool Empty() const { return Samples == 0; }
    // Channels the lines named or numbered beyond the 32 shown.
    size_t LeftOut() const;

  private:
    struct TChannel {
        std::string Name;
        int Column = -1; // its column, for a channel of unnamed values
        std::unique_ptr<TPlotChannel> Data;
    };
    // The channel for a column or a name, made when there is room; -1 when
    // it is left out.
    int ColumnChannel(size_t column);
    int NamedChannel(std::string_view name);
    int AddChannel(std::string name, int column);
    void AddSample();

    size_t Capacity;
    std::vector<TChannel> Channels;
    std::vector<int> ColumnChannels;      // per column, -1 for none yet
    std::vector<std::string> ColumnNames; // from the header; empty for none
    size_t ColumnsSeen = 0;               // the most columns a line had
    std::set<std::string, std::less<>> LeftOutNames;
    std::vector<double> Row; // the sample being built, per channel
    int64_t Samples = 0;
};
