#pragma once
// A plain, slow model of what the console must show, written apart from the
// code it checks: the lines a whole byte stream makes, and how one line
// looks.

#include <QString>

#include <deque>
#include <string>
#include <vector>

// The lines of everything received so far, as the pane must show them
// once all of it has been handed over: the last one may be unfinished.
// Splits only what is new since the last call: after an LF nothing that
// came before can change a line.
class TReferenceLines {
  public:
    // `stream` is the whole stream; it only grows from call to call.
    void Update(const std::string& stream);
    size_t Count() const { return Kept + Stable.size() + Recent.size(); }
    // One of the newest lines, counting back from the end (0 is the last).
    const std::string& FromEnd(size_t back) const;

  private:
    size_t Restart = 0;              // where the split goes on
    size_t Kept = 0;                 // stable lines no longer held
    std::deque<std::string> Stable;  // lines before `Restart`
    std::vector<std::string> Recent; // lines from `Restart` on
};

// A line's text in the pane with control pictures.
QString ReferenceDisplay(const std::string& line);
