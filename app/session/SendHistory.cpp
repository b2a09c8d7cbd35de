#include "SendHistory.h"

void TSendHistory::Add(const std::string& line) {
    if (!line.empty() && (Sent.empty() || Sent.back() != line)) {
        if (Sent.size() == Capacity)
            Sent.erase(Sent.begin());
        Sent.push_back(line);
    }
    Shown.clear();
}

void TSendHistory::StartWalk() {
    if (!Shown.empty())
        return;
    Shown = Sent;
    Shown.emplace_back();
    Position = Sent.size();
}

std::string TSendHistory::Older(const std::string& current) {
    StartWalk();
    Shown[Position] = current;
    if (Position > 0)
        --Position;
    return Shown[Position];
}

std::string TSendHistory::Newer(const std::string& current) {
    StartWalk();
    Shown[Position] = current;
    if (Position + 1 < Shown.size())
        ++Position;
    return Shown[Position];
}
