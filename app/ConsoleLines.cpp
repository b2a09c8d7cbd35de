#include "ConsoleLines.h"

#include <algorithm>

std::string TConsoleLines::Text() const {
    size_t size = 0;
    for (const std::string& line : Lines)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const std::string& line : Lines) {
        text += line;
        text += '\n';
    }
    return text;
}

void TConsoleLines::SetText(std::string_view text) {
    Lines.clear();
    Split(text);
}

void TConsoleLines::Split(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t limit = std::min(text.size(), pos + MaxLineBytes);
        size_t end = pos;
        while (end < limit && text[end] != '\r' && text[end] != '\n')
            ++end;
        Lines.emplace_back(text.substr(pos, end - pos));
        pos = end;
        // CR, LF and CR LF each end one line; LF CR is two line ends.
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
}

TConsoleLines::TChange TConsoleLines::Append(std::string_view received) {
    // The list's text always ends in LF, so splitting only the new bytes
    // gives the same lines as re-splitting everything.
    const size_t before = Lines.size();
    Split(received);
    TChange change;
    change.AddedKept = Lines.size() - before;
    if (Lines.size() > LineLimit) {
        const size_t drop = Lines.size() - LinesAfterTrim;
        Lines.erase(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(drop));
        change.DroppedOld = std::min(drop, before);
        change.AddedKept = std::min(change.AddedKept, Lines.size());
    }
    return change;
}
