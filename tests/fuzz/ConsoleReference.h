#pragma once
// A plain, slow model of what the console must show, written apart from the
// code it checks: the lines a whole byte stream makes, and how one line
// looks under the view options.

#include <QString>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct TReferenceLine {
    std::string Bytes;
    std::string End;  // the line end bytes it took
    size_t Start = 0; // where its first byte is in the stream
};

// The lines of everything received so far, as the pane must show them
// once all of it has been handed over: the last one may be unfinished.
// Splits only what is new since the last call: after an LF nothing that
// came before can change a line.
class TReferenceLines {
  public:
    // `stream` is the whole stream; it only grows from call to call.
    void Update(const std::string& stream);
    size_t Count() const { return Kept + Held(); }
    // The newest lines it still holds.
    size_t Held() const { return Stable.size() + Recent.size(); }
    // One of the newest lines, counting back from the end (0 is the last).
    const TReferenceLine& FromEnd(size_t back) const;
    // Escape sequence state before the oldest line still held.
    bool InSequenceBeforeHeld() const { return InSequence; }

  private:
    size_t Restart = 0;                 // where the split goes on
    size_t Kept = 0;                    // stable lines no longer held
    bool InSequence = false;            // before the oldest held line
    std::deque<TReferenceLine> Stable;  // lines before `Restart`
    std::vector<TReferenceLine> Recent; // lines from `Restart` on
};

// A line's bytes with CSI sequences taken out, in the pieces between them:
// a sequence inside a character breaks it, as in a terminal.
// `inSequence` carries a sequence from line to line.
std::vector<std::string> ReferenceWithoutEscapes(const std::string& bytes, bool& inSequence);

// Bytes as the pane shows them, with control pictures.
QString ReferenceDisplay(const std::string& bytes);

struct TReferenceOptions {
    bool Hex = false;
    bool Timestamps = false;
    bool AnsiColours = false;
};

// A whole pane line: its time (ms since the epoch) when shown, its hex and
// line end when shown, its text.
QString ReferenceRender(const TReferenceLine& line, const TReferenceOptions& options,
                        int64_t timeMs, bool& inSequence);
