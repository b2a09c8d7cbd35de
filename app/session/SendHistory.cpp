/*
 * Edits overlays the sent lines by index, so each step of the walk stores the shown text under the
 * old Position, moves Position, then reads the new place with an edit winning over Sent.
 */
#include "SendHistory.h"

void TSendHistory::Add(const std::string& line) {
    if (!line.empty() && (Sent.empty() || Sent.back() != line)) {
        if (Sent.size() == Capacity)
            Sent.erase(Sent.begin());
        Sent.push_back(line);
    }
    Edits.clear();
    Walking = false;
}

// Remembers what the send line shows at the walk's place before leaving it.
void TSendHistory::Keep(const std::string& current) {
    if (!Walking) {
        Walking = true;
        Position = Sent.size();
    }
    const auto edit = Edits.find(Position);
    if (edit != Edits.end())
        edit->second = current;
    else if (Position == Sent.size() || current != Sent[Position])
        Edits.emplace(Position, current);
}

std::string TSendHistory::Shown() const {
    const auto edit = Edits.find(Position);
    // Sent[Position] is never read past the end, because Keep stores an edit for the place
    // Sent.size() before the walk can leave it.
    return edit != Edits.end() ? edit->second : Sent[Position];
}

std::string TSendHistory::Older(const std::string& current) {
    Keep(current);
    if (Position > 0)
        --Position;
    return Shown();
}

std::string TSendHistory::Newer(const std::string& current) {
    Keep(current);
    if (Position < Sent.size())
        ++Position;
    return Shown();
}
