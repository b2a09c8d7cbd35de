/*
 * Turns parsed lines into samples across a bounded set of channels. Take finds or makes a channel
 * for each value, puts the values in Row by channel index, and AddSample then appends Row to the
 * channels and moves the shared sample count on. Channels share that numbering, so one made late
 * starts at the current count. Header names are kept apart from channels, so they can come before
 * the columns they name.
 */
#include "PlotHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Enough to count a device that invents names; more are not remembered.
constexpr size_t MaxLeftOutNames = 1024;

std::string Bounded(std::string_view name) {
    return std::string(name.substr(0, TPlotHistory::MaxNameBytes));
}
} // namespace

TPlotHistory::TPlotHistory(size_t capacity) : Capacity(capacity) {
    // Checks the capacity at once, not at the first line.
    TPlotChannel check(0, capacity);
}

void TPlotHistory::Clear() {
    Channels.clear();
    ColumnChannels.clear();
    ColumnsSeen = 0;
    LeftOutNames.clear();
    Samples = 0;
}

int64_t TPlotHistory::Oldest() const {
    return std::max<int64_t>(0, Samples - static_cast<int64_t>(Capacity));
}

// Columns seen less those that got a channel, plus the pair names turned away. A first line of 40
// values makes 32 channels and leaves out 40 - 32 = 8.
size_t TPlotHistory::LeftOut() const {
    size_t columnChannels = 0;
    for (const TChannel& channel : Channels)
        columnChannels += channel.Column >= 0;
    return ColumnsSeen - columnChannels + LeftOutNames.size();
}

int TPlotHistory::AddChannel(std::string name, int column) {
    if (Channels.size() >= MaxChannels)
        return -1;
    // Starts at Samples, the number of the sample being built, so the AddSample that follows
    // writes this channel's first value there.
    Channels.push_back(
        {std::move(name), column, std::make_unique<TPlotChannel>(Samples, Capacity)});
    return static_cast<int>(Channels.size()) - 1;
}

int TPlotHistory::ColumnChannel(size_t column) {
    if (column >= MaxChannels)
        return -1;
    if (column >= ColumnChannels.size())
        ColumnChannels.resize(column + 1, -1);
    // The reference survives AddChannel, which grows Channels and not this vector. With no room,
    // -1 is stored again and the next line retries.
    int& channel = ColumnChannels[column];
    if (channel < 0) {
        const bool named = column < ColumnNames.size() && !ColumnNames[column].empty();
        channel = AddChannel(named ? ColumnNames[column] : std::to_string(column + 1),
                             static_cast<int>(column));
    }
    return channel;
}

int TPlotHistory::NamedChannel(std::string_view name) {
    // Column channels are passed over, so a pair named like a header's column still gets a channel
    // of its own. Names are compared as cut to MaxNameBytes, the form they are stored in.
    for (size_t i = 0; i < Channels.size(); ++i)
        if (Channels[i].Column < 0 && Channels[i].Name == name.substr(0, MaxNameBytes))
            return static_cast<int>(i);
    const int channel = AddChannel(Bounded(name), -1);
    // A set, so a name repeated on each line counts once.
    if (channel < 0 && LeftOutNames.size() < MaxLeftOutNames)
        LeftOutNames.insert(Bounded(name));
    return channel;
}

bool TPlotHistory::Take(const TParsedLine& line) {
    constexpr double Gap = std::numeric_limits<double>::quiet_NaN();
    switch (line.Kind) {
    case TParsedLine::TKind::Nothing:
        return false;
    case TParsedLine::TKind::Header: {
        bool renamed = false;
        const size_t named = std::min(line.Names.size(), MaxChannels);
        if (ColumnNames.size() < named)
            ColumnNames.resize(named);
        for (size_t column = 0; column < named; ++column) {
            if (line.Names[column].empty())
                continue;
            ColumnNames[column] = Bounded(line.Names[column]);
            // A column with no channel yet only has its name stored for ColumnChannel to use
            // later; nothing shown changes, so the result stays false.
            if (column < ColumnChannels.size() && ColumnChannels[column] >= 0) {
                Channels[static_cast<size_t>(ColumnChannels[column])].Name = ColumnNames[column];
                renamed = true;
            }
        }
        return renamed;
    }
    case TParsedLine::TKind::Columns:
        // Sized for MaxChannels, not the present count, because the loop below may add channels
        // while it fills the row.
        Row.assign(MaxChannels, Gap);
        ColumnsSeen = std::max(ColumnsSeen, line.Values.size());
        for (size_t column = 0; column < line.Values.size(); ++column)
            if (const int channel = ColumnChannel(column); channel >= 0)
                Row[static_cast<size_t>(channel)] = line.Values[column];
        break;
    case TParsedLine::TKind::Named:
        Row.assign(MaxChannels, Gap);
        // When a name comes twice in a line, the later value wins.
        for (const auto& [name, value] : line.Pairs)
            if (const int channel = NamedChannel(name); channel >= 0)
                Row[static_cast<size_t>(channel)] = value;
        break;
    }
    AddSample();
    return true;
}

// Row must be filled first. Each channel gets exactly one value, a gap if need be, which keeps its
// End() equal to Samples.
void TPlotHistory::AddSample() {
    for (size_t i = 0; i < Channels.size(); ++i)
        Channels[i].Data->Append(Row[i]);
    ++Samples;
}
