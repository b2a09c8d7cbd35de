#pragma once
// Received chunks into whole lines for the plot: a line ends at CR or LF,
// wherever the reads fall. A line longer than any a sensor prints is passed
// over whole, so a binary stream costs no memory.

#include <cstddef>
#include <string>
#include <string_view>

class TPlotLineAssembler {
  public:
    static constexpr size_t MaxLineBytes = 4096;

    // The next line is passed over: after a connect or joining a stream it
    // may be the tail of a line whose start was never seen.
    void SkipPartialLine() {
        Line.clear();
        Skipping = true;
    }
    void Clear() {
        Line.clear();
        Skipping = false;
    }

    // Calls onLine(std::string_view) for every line the bytes complete,
    // without its line end; empty lines too.
    template <typename F> void Feed(std::string_view bytes, F&& onLine) {
        size_t pos = 0;
        while (pos < bytes.size()) {
            const size_t end = FindLineEnd(bytes, pos);
            if (end == std::string_view::npos) {
                Keep(bytes.substr(pos));
                return;
            }
            const std::string_view piece = bytes.substr(pos, end - pos);
            pos = end + 1;
            if (Skipping) {
                Skipping = false;
                Line.clear();
                continue;
            }
            if (Line.empty()) {
                if (piece.size() <= MaxLineBytes)
                    onLine(piece);
                continue;
            }
            Keep(piece);
            if (!Skipping)
                onLine(std::string_view(Line));
            Skipping = false;
            Line.clear();
        }
    }

  private:
    static size_t FindLineEnd(std::string_view bytes, size_t from);
    // The start of a line whose end has not come yet.
    void Keep(std::string_view piece);

    std::string Line;
    bool Skipping = false; // until the next line end
};
