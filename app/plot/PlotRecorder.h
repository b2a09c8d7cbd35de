#pragma once
// What the plot reads from the stream: received chunks into lines, lines
// into samples of its channels.

#include "PlotHistory.h"
#include "PlotLineAssembler.h"
#include "PlotLineParser.h"

#include <cstdint>
#include <string_view>

class TPlotRecorder {
  public:
    explicit TPlotRecorder(size_t capacity = TPlotChannel::DefaultCapacity) : History(capacity) {}

    // Every received chunk, as read.
    void Feed(std::string_view bytes) {
        Lines.Feed(bytes, [this](std::string_view line) {
            ParsePlotLine(line, Parsed);
            if (History.Take(Parsed))
                ++Changes;
        });
    }
    // A connection starts, or the plot joins a running stream: the first
    // line may have begun before.
    void SkipPartialLine() { Lines.SkipPartialLine(); }
    void Clear() {
        History.Clear();
        ++Changes;
    }
    const TPlotHistory& Data() const { return History; }
    // Rises with every change, so a view knows whether to draw again.
    uint64_t ChangeCount() const { return Changes; }

  private:
    TPlotLineAssembler Lines;
    TParsedLine Parsed;
    TPlotHistory History;
    uint64_t Changes = 0;
};
