#pragma once
// The console's line list: received bytes split into lines, bounded in
// lines and in bytes per line.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

class TConsoleLines {
public:
    // A run without line ends continues on the next line past this length,
    // as a terminal wraps, so one line can never grow without bound.
    static constexpr size_t MaxLineBytes = 4096;
    static constexpr size_t LineLimit = 800;
    static constexpr size_t LinesAfterTrim = 499;

    // What one append changed, so a view can follow without a rebuild.
    struct TChange {
        size_t DroppedOld = 0; // lines that were there before, removed from the front
        size_t AddedKept = 0;  // newest lines at the end that came with this append
    };

    void Clear() { Lines.clear(); }
    size_t Count() const { return Lines.size(); }
    const std::string& operator[](size_t index) const { return Lines[index]; }

    // Every line followed by LF; the empty list reads as "".
    std::string Text() const;
    void SetText(std::string_view text);

    // New bytes always start a new line; trims to the newest 499 lines once
    // the list holds more than 800.
    TChange Append(std::string_view received);

private:
    void Split(std::string_view text);

    std::deque<std::string> Lines;
};
