#pragma once
// The lines sent in this run, walked with Up and Down in the send line as in
// a shell: the text being typed is kept while walking, and so is an edit of
// a recalled line until the next line is sent.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class TSendHistory {
  public:
    // The most lines kept; the oldest go first.
    static constexpr size_t Capacity = 1000;

    // A line that was sent becomes the newest entry, unless it is empty or
    // equal to the newest. The walk starts again at the text being typed.
    void Add(const std::string& line);
    // Up: the next older line; `current` is what the send line shows now.
    // At the oldest line, `current` stays.
    std::string Older(const std::string& current);
    // Down: the next newer line, and after the newest the text that was
    // being typed. At that text, `current` stays.
    std::string Newer(const std::string& current);

    const std::vector<std::string>& Lines() const { return Sent; }

  private:
    void Keep(const std::string& current);
    std::string Shown() const;

    std::vector<std::string> Sent;
    // While walking: the lines edited so far by their place, the typed text
    // at Sent.size(). Only these are copies: a walk over long lines must
    // not copy the whole history.
    std::map<size_t, std::string> Edits;
    bool Walking = false;
    size_t Position = 0;
};
