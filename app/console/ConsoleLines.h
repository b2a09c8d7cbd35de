#pragma once
// The console's line list: received bytes split into lines, bounded in
// lines and in bytes per line.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class TConsoleLines {
  public:
    // A run without line ends continues on the next line past this length,
    // as a terminal wraps, so one line can never grow without bound.
    static constexpr size_t MaxLineBytes = 4096;
    static constexpr size_t LineLimit = 800;
    static constexpr size_t LinesAfterTrim = 499;

    // What changed since the view last looked, so it can follow without a
    // rebuild.
    struct TChange {
        size_t DroppedOld = 0; // lines the view shows, now gone from the front
        size_t AddedKept = 0;  // lines at the end the view does not show yet
    };

    void Clear();
    size_t Count() const { return Lines.size(); }
    const std::string& operator[](size_t index) const { return Lines[index]; }

    // Every line followed by LF; the empty list reads as "".
    std::string Text() const;
    void SetText(std::string_view text);

    // One refresh: the bytes start a new line, and the list is cut to the
    // newest 499 lines once it holds more than 800.
    void Append(std::string_view received);

    // Moves the lines at the front of `pending` whose ends can no longer
    // change into the list ahead of the next Append, so pending bytes stay
    // few under a stream. The list ends as if Append had seen them all.
    void AbsorbCompleteLines(std::string& pending);

    TChange TakeChange();

  private:
    struct Span {
        size_t Offset;
        size_t Length;
    };
    // Line spans of `text`; with `decidedOnly`, stops before a line that
    // more bytes could still change. Returns the bytes consumed.
    static size_t SplitSpans(std::string_view text, bool decidedOnly, std::vector<Span>& spans);
    void AddLines(std::string_view text, const std::vector<Span>& spans);
    void DropFront(size_t count);

    std::deque<std::string> Lines;
    size_t Unshown = 0;      // newest lines not yet handed to the view
    size_t ShownDropped = 0; // lines the view still shows but the list dropped
    bool TrimDue = false;    // the list passed its limit since the last refresh
};
