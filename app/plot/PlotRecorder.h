#pragma once
// What the plot reads from the stream: received chunks into lines, lines
// into samples of its channels.

#include "PlotHistory.h"
#include "PlotLineAssembler.h"
#include "PlotLineParser.h"

#include <cstdint>
#include <string>
#include <string_view>

class TPlotRecorder {
  public:
    explicit TPlotRecorder(size_t capacity = TPlotChannel::DefaultCapacity) : History(capacity) {}

    // Bytes kept until the data is next read: a line's pace brings a few
    // lines a read, and parsing them in the batches a frame collects costs
    // the reading thread less than a parse at every read. Kept up to a
    // bound, so a view nobody reads (a minimised window) still holds little.
    static constexpr size_t MostPendingBytes = 64 * 1024;
    void Receive(std::string_view bytes) {
        Pending.append(bytes);
        if (Pending.size() >= MostPendingBytes)
            CatchUp();
    }
    size_t PendingBytes() const { return Pending.size(); }

    // Bytes parsed at once.
    void Feed(std::string_view bytes) {
        Lines.Feed(bytes, [this](std::string_view line) {
            ParsePlotLine(line, Parsed);
            if (History.Take(Parsed))
                ++Changes;
        });
    }
    // A connection starts, or the plot joins a running stream: the first
    // line may have begun before.
    void SkipPartialLine() {
        CatchUp();
        Lines.SkipPartialLine();
    }
    void Clear() {
        CatchUp();
        History.Clear();
        ++Changes;
    }
    // With every byte received so far.
    const TPlotHistory& Data() {
        CatchUp();
        return History;
    }
    // Rises with every change, so a view knows whether to draw again.
    uint64_t ChangeCount() {
        CatchUp();
        return Changes;
    }

  private:
    void CatchUp() {
        if (Pending.empty())
            return;
        Feed(Pending);
        Pending.clear();
    }

    std::string Pending;
    TPlotLineAssembler Lines;
    TParsedLine Parsed;
    TPlotHistory History;
    uint64_t Changes = 0;
};
